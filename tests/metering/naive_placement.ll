; The reference placement: every block adds its own cost and constant to the thread's counters
; at its entry (after its PHIs and its landing pad), blocks nothing reaches included, and every
; return calls __commit_tls right before it; nothing is kept in registers or counted. The
; constants are those of the optimised placement (charged_paths_test.cpp computes the same).
; RUN: opt -load=%pass -load-pass-plugin=%pass -drovane-metering-placement=naive -passes=drovane-metering -S < %s | FileCheck %s
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

declare void @callee()
declare i32 @__gxx_personality_v0(...)

; CHECK-LABEL: define i64 @loop(
; CHECK: entry:
; CHECK-NEXT: [[F0:%[0-9]+]] = load i64, i64* @__thread_local_fuel_used, align 8, !nosanitize
; CHECK-NEXT: add i64 [[F0]], 1
; CHECK-NEXT: store
; CHECK-NEXT: [[S0:%[0-9]+]] = load i64, i64* @__thread_local_runtime_signature, align 8, !nosanitize
; CHECK-NEXT: xor i64 [[S0]],
; CHECK-NEXT: store
; CHECK-NEXT: br label %loop
; CHECK: loop:
; CHECK-NEXT: %i = phi
; CHECK-NEXT: [[F1:%[0-9]+]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 [[F1]], 3
; CHECK-NEXT: store
; CHECK-NEXT: load i64, i64* @__thread_local_runtime_signature
; CHECK-NEXT: xor
; CHECK-NEXT: store
; CHECK-NEXT: %i.next = add i64 %i, 1
; CHECK: done:
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 %{{[0-9]+}}, 1
; CHECK: store i64 %{{[0-9]+}}, i64* @__thread_local_runtime_signature
; CHECK-NEXT: call void @__commit_tls()
; CHECK-NEXT: ret i64 %i.next
; CHECK: orphan:
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 %{{[0-9]+}}, 1
; CHECK-NOT: phi
; CHECK-NOT: asm
; CHECK-LABEL: define void @invoke_and_resume(
define i64 @loop(i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %i.next, %loop ]
  %i.next = add i64 %i, 1
  %more = icmp ult i64 %i.next, %n
  br i1 %more, label %loop, label %done
done:
  ret i64 %i.next
orphan:
  br label %done
}

; A landing pad charges after the landingpad instruction; a resume settles nothing. The call
; in the entry block comes after the block's charge.
; CHECK: entry:
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
; CHECK: store i64 %{{[0-9]+}}, i64* @__thread_local_runtime_signature
; CHECK-NEXT: invoke void @callee()
; CHECK: pad:
; CHECK-NEXT: %lp = landingpad
; CHECK-NEXT: cleanup
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 %{{[0-9]+}}, 2
; CHECK: store i64 %{{[0-9]+}}, i64* @__thread_local_runtime_signature
; CHECK-NEXT: resume
; CHECK: ok:
; CHECK-NEXT: load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: add i64 %{{[0-9]+}}, 1
; CHECK: call void @__commit_tls()
; CHECK-NEXT: ret void
define void @invoke_and_resume() personality i8* bitcast (i32 (...)* @__gxx_personality_v0 to i8*) {
entry:
  invoke void @callee() to label %ok unwind label %pad
pad:
  %lp = landingpad { i8*, i32 } cleanup
  resume { i8*, i32 } %lp
ok:
  ret void
}
