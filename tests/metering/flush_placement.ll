; Where the pass adds the pending charge to the thread's counters: before calls that may reach
; metered code or unwind, before returns (followed by __commit_tls) and resumes; never before
; intrinsics that cannot observe it.
; RUN: opt -load-pass-plugin=%pass -passes=drovane-metering -S < %s | FileCheck %s
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

declare void @callee()
declare i32 @__gxx_personality_v0(...)
declare void @llvm.lifetime.start.p0i8(i64 immarg, i8* nocapture)
declare void @llvm.lifetime.end.p0i8(i64 immarg, i8* nocapture)
declare void @llvm.assume(i1)
declare void @llvm.memset.p0i8.i64(i8* nocapture writeonly, i8, i64, i1 immarg)
declare i32 @llvm.umax.i32(i32, i32)
declare void @llvm.dbg.value(metadata, metadata, metadata)
declare void @llvm.prefetch.p0i8(i8* nocapture readonly, i32 immarg, i32 immarg, i32 immarg)

; Intrinsics only: one flush of the whole block (cost 7, the debug intrinsic not counted), at
; the return.
; CHECK-LABEL: define i32 @intrinsics_only(
; CHECK-NOT: @__thread_local
; CHECK: call i32 @llvm.umax.i32
; CHECK-NEXT: call void @llvm.lifetime.end
; CHECK-NEXT: [[FUEL:%[0-9]+]] = load i64, i64* @__thread_local_fuel_used, align 8, !dbg !{{[0-9]+}}, !nosanitize
; CHECK-NEXT: add i64 [[FUEL]], 7
; CHECK-NEXT: store i64
; CHECK-NEXT: load i64, i64* @__thread_local_runtime_signature, align 8, !dbg !{{[0-9]+}}, !nosanitize
; CHECK-NEXT: xor i64
; CHECK-NEXT: store i64
; CHECK-NEXT: call void @__commit_tls(){{.*}}, !dbg
; CHECK-NEXT: ret i32
define i32 @intrinsics_only(i8* %p, i1 %c) !dbg !5 {
  call void @llvm.lifetime.start.p0i8(i64 1, i8* %p)
  call void @llvm.assume(i1 %c)
  call void @llvm.dbg.value(metadata i8* %p, metadata !8, metadata !DIExpression()), !dbg !9
  call void @llvm.memset.p0i8.i64(i8* %p, i8 0, i64 1, i1 false)
  call void @llvm.prefetch.p0i8(i8* %p, i32 0, i32 3, i32 1)
  %m = call i32 @llvm.umax.i32(i32 1, i32 2)
  call void @llvm.lifetime.end.p0i8(i64 1, i8* %p)
  ret i32 %m, !dbg !9
}

; Two calls in one block: the first carries the block's charge, the second has nothing to add;
; the return after them settles without a flush of its own.
; CHECK-LABEL: define void @two_calls(
; CHECK: load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 %{{[0-9]+}}, 3
; CHECK: call void @callee()
; CHECK-NOT: @__thread_local
; CHECK: call void @callee()
; CHECK-NEXT: call void @__commit_tls()
; CHECK-NEXT: ret void
define void @two_calls() {
  call void @callee()
  call void @callee()
  ret void
}

; An invoke flushes before it; the landing pad's charge is flushed right before its resume, with
; no settlement on the unwinding path; the normal path settles at its return.
; CHECK-LABEL: define void @invoke_and_resume(
; CHECK: store i64 %{{[0-9]+}}, i64* @__thread_local_runtime_signature
; CHECK-NEXT: invoke void @callee()
; CHECK: landingpad
; CHECK-NEXT: cleanup
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 %{{[0-9]+}}, 2
; CHECK: store i64 %{{[0-9]+}}, i64* @__thread_local_runtime_signature
; CHECK-NEXT: resume
; CHECK: done:
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 %{{[0-9]+}}, 1
; CHECK: call void @__commit_tls()
; CHECK-NEXT: ret void
define void @invoke_and_resume() personality i8* bitcast (i32 (...)* @__gxx_personality_v0 to i8*) {
entry:
  invoke void @callee() to label %done unwind label %pad
pad:
  %lp = landingpad { i8*, i32 } cleanup
  resume { i8*, i32 } %lp
done:
  ret void
}

; A flush whose amount depends on the path taken since the function began reaches each counter
; through an opaque copy, so that code generation keeps the update one instruction on memory
; instead of reassociating the amount's addition with the load; a constant amount (as in the
; functions above) is added as it is.
; CHECK-LABEL: define void @varying_flush(
; CHECK: join:
; CHECK: [[OLD:%[0-9]+]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: [[AMOUNT:%charge.amount[0-9]*]] = call i64 asm "", "=r,0"(i64 %fuel.flush)
; CHECK-NEXT: add i64 [[OLD]], [[AMOUNT]]
; CHECK: [[OLDSIG:%[0-9]+]] = load i64, i64* @__thread_local_runtime_signature
; CHECK-NEXT: [[SIG:%charge.amount[0-9]*]] = call i64 asm "", "=r,0"(i64 %signature.flush)
; CHECK-NEXT: xor i64 [[OLDSIG]], [[SIG]]
; CHECK: call void @callee()
define void @varying_flush(i1 %c) {
entry:
  br i1 %c, label %left, label %join
left:
  %x = add i32 1, 2
  br label %join
join:
  call void @callee()
  ret void
}

; A one-block loop without calls, counted by its induction variable, carries no charge at all:
; its trips are charged once, at the exit, from the counter's next value (which the loop's own
; test keeps live), passed through an empty assembly statement so that code generation does not
; turn the product back into an addition on every trip.
; CHECK-LABEL: define i64 @register_loop(
; CHECK: loop:
; CHECK-NEXT: %i = phi i64
; CHECK-NEXT: %next = add i64 %i, 1
; CHECK-NEXT: %more = icmp
; CHECK-NEXT: br i1 %more, label %loop, label %exit
; CHECK: exit:
; CHECK-NEXT: [[NOW:%.*]] = call i64 asm "", "=r,0"(i64 %next)
; CHECK-NEXT: mul i64 [[NOW]], 3
; CHECK: load i64, i64* @__thread_local_fuel_used
define i64 @register_loop(i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %next = add i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %loop, label %exit
exit:
  ret i64 %next
}

; A search loop with two exits, counted by its index: nothing is charged inside; each exit gets
; a block of its own where the trips are charged from the index.
; CHECK-LABEL: define i64 @search(
; CHECK: scan:
; CHECK-NOT: fuel
; CHECK: br i1 %hit, label %metering.edge, label %step
; CHECK: step:
; CHECK-NOT: fuel
; CHECK: br i1 %more, label %scan, label %metering.edge1
; CHECK: metering.edge:
; CHECK-NEXT: [[NOW:%.*]] = call i64 asm "", "=r,0"(i64 %i)
; CHECK-NEXT: mul i64 [[NOW]], 7
; CHECK: metering.edge1:
; CHECK-NEXT: [[NEXT:%.*]] = call i64 asm "", "=r,0"(i64 %next)
; CHECK-NEXT: mul i64 [[NEXT]], 7
define i64 @search(i64* %p, i64 %n, i64 %key) {
entry:
  %empty = icmp eq i64 %n, 0
  br i1 %empty, label %done, label %scan
scan:
  %i = phi i64 [ 0, %entry ], [ %next, %step ]
  %slot = getelementptr i64, i64* %p, i64 %i
  %v = load i64, i64* %slot
  %hit = icmp eq i64 %v, %key
  br i1 %hit, label %done, label %step
step:
  %next = add i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %scan, label %done
done:
  %r = phi i64 [ -1, %entry ], [ %i, %scan ], [ -1, %step ]
  ret i64 %r
}

; An induction variable that starts undefined counts nothing reliable: the loop is charged on
; its back edge instead.
; CHECK-LABEL: define i64 @undefined_start(
; CHECK: loop:
; CHECK: %fuel.edge = add i64 %fuel.pending, 3
; CHECK-NEXT: xor i64 %signature.pending,
; CHECK-NEXT: br i1 %more, label %loop, label %exit
define i64 @undefined_start(i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ undef, %entry ], [ %next, %loop ]
  %next = add i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %loop, label %exit
exit:
  ret i64 %next
}

!llvm.dbg.cu = !{!0}
!llvm.module.flags = !{!3, !4}
!0 = distinct !DICompileUnit(language: DW_LANG_C_plus_plus_14, file: !1, producer: "test", isOptimized: true, runtimeVersion: 0, emissionKind: FullDebug)
!1 = !DIFile(filename: "flush_placement.cpp", directory: "/")
!3 = !{i32 7, !"Dwarf Version", i32 5}
!4 = !{i32 2, !"Debug Info Version", i32 3}
!5 = distinct !DISubprogram(name: "intrinsics_only", scope: !1, file: !1, line: 1, type: !6, scopeLine: 1, spFlags: DISPFlagDefinition | DISPFlagOptimized, unit: !0)
!6 = !DISubroutineType(types: !7)
!7 = !{null}
!8 = !DILocalVariable(name: "p", arg: 1, scope: !5, file: !1, line: 1, type: !10)
!9 = !DILocation(line: 1, column: 1, scope: !5)
!10 = !DIBasicType(name: "char", size: 8, encoding: DW_ATE_signed_char)
