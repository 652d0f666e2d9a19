; Functions of chosen control flow, metered by the pass and called by charged_paths_test.cpp,
; which checks the exact charges along the paths it drives. Each block's comment gives its
; position in the function and its cost (non-PHI, non-debug instructions); the test's tables
; repeat them. The RUN lines check that a second run of the pass over its own output, or in
; the same pipeline, changes nothing.
; RUN: opt -load-pass-plugin=%pass -passes=drovane-metering -S < %s > %t.once.ll
; RUN: opt -load-pass-plugin=%pass -passes=drovane-metering,drovane-metering -S < %s > %t.twice.ll
; RUN: opt -load-pass-plugin=%pass -passes=drovane-metering -S < %t.once.ll > %t.again.ll
; RUN: diff %t.once.ll %t.twice.ll
; RUN: diff %t.once.ll %t.again.ll
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

declare void @observe()
declare void @maybe_throw(i1 zeroext)
declare i32 @__gxx_personality_v0(...)
declare void @llvm.lifetime.start.p0i8(i64 immarg, i8* nocapture)
declare void @llvm.lifetime.end.p0i8(i64 immarg, i8* nocapture)

; Two branches of different cost that meet again.
define i64 @diamond(i1 zeroext %c) {
entry:                                  ; 0, cost 2
  %x = zext i1 %c to i64
  br i1 %c, label %then, label %else
then:                                   ; 1, cost 2
  %a = add i64 %x, 2
  br label %join
else:                                   ; 2, cost 3
  %b = add i64 %x, 4
  %b2 = mul i64 %b, 3
  br label %join
join:                                   ; 3, cost 2
  %r = phi i64 [ %a, %then ], [ %b2, %else ], [ 0, %orphan ]
  %r2 = add i64 %r, 1
  ret i64 %r2
orphan:                                 ; 4, cost 1: no predecessors, never runs
  br label %join
}

; A counted loop with a branch on the counter's parity inside; no calls, so the whole charge is
; settled by the return.
define i64 @parity_loop(i64 %n) {
entry:                                  ; 0, cost 1
  br label %head
head:                                   ; 1, cost 2
  %i = phi i64 [ 0, %entry ], [ %next, %latch ]
  %sum = phi i64 [ 0, %entry ], [ %sum.next, %latch ]
  %done = icmp eq i64 %i, %n
  br i1 %done, label %exit, label %body
body:                                   ; 2, cost 3
  %bit = and i64 %i, 1
  %odd = icmp ne i64 %bit, 0
  br i1 %odd, label %odd.case, label %even.case
odd.case:                               ; 3, cost 1
  br label %latch
even.case:                              ; 4, cost 2
  %twice = shl i64 %i, 1
  br label %latch
latch:                                  ; 5, cost 3
  %add = phi i64 [ %i, %odd.case ], [ %twice, %even.case ]
  %sum.next = add i64 %sum, %add
  %next = add i64 %i, 1
  br label %head
exit:                                   ; 6, cost 1
  ret i64 %sum
}

; A switch with several cases sharing a destination, a default, and an unreachable block that
; loops on itself.
define i32 @dispatch(i32 %k) {
entry:                                  ; 0, cost 1
  switch i32 %k, label %other [ i32 1, label %one
                                i32 2, label %two
                                i32 3, label %two
                                i32 4, label %one ]
one:                                    ; 1, cost 1
  br label %done
two:                                    ; 2, cost 2
  %t = add i32 %k, 10
  br label %done
other:                                  ; 3, cost 1
  br label %done
done:                                   ; 4, cost 1
  %v = phi i32 [ 1, %one ], [ %t, %two ], [ 0, %other ]
  ret i32 %v
spin:                                   ; 5, cost 2: unreachable
  %s = phi i32 [ 0, %spin ]
  %s.next = add i32 %s, 1
  br label %spin
}

; A loop that calls out on every iteration: each call observes exactly what ran since the last
; observation point, and the intrinsics do not count as calls.
define void @observed_loop(i64 %n) {
entry:                                  ; 0, cost 3
  %slot = alloca i8
  call void @llvm.lifetime.start.p0i8(i64 1, i8* %slot)
  br label %loop
loop:                                   ; 1, cost 4
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  call void @observe()
  %next = add i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %loop, label %after
after:                                  ; 2, cost 3
  call void @llvm.lifetime.end.p0i8(i64 1, i8* %slot)
  call void @observe()
  ret void
}

; An invoke whose landing pad runs a cleanup that observes, then resumes the unwinding.
define i64 @guarded(i1 zeroext %throw) personality i8* bitcast (i32 (...)* @__gxx_personality_v0 to i8*) {
entry:                                  ; 0, cost 2
  %x = zext i1 %throw to i64
  invoke void @maybe_throw(i1 zeroext %throw) to label %cont unwind label %pad
cont:                                   ; 1, cost 2
  %y = add i64 %x, 5
  ret i64 %y
pad:                                    ; 2, cost 3
  %lp = landingpad { i8*, i32 } cleanup
  call void @observe()
  resume { i8*, i32 } %lp
}

; A plain call, no landing pad: a failure unwinds through this frame without settling.
define i64 @outer(i1 zeroext %throw) {
entry:                                  ; 0, cost 3
  %g = call i64 @guarded(i1 zeroext %throw)
  %r = add i64 %g, 1
  br label %tail
tail:                                   ; 1, cost 1
  ret i64 %r
}

; A search loop with two exits into the same block: loop exits taken once per call are the
; kind of edge that gets a block of its own for its charge.
define i64 @find(i64* %p, i64 %n, i64 %key) {
entry:                                  ; 0, cost 2
  %empty = icmp eq i64 %n, 0
  br i1 %empty, label %done, label %scan
scan:                                   ; 1, cost 4
  %i = phi i64 [ 0, %entry ], [ %next, %step ]
  %slot = getelementptr i64, i64* %p, i64 %i
  %v = load i64, i64* %slot
  %hit = icmp eq i64 %v, %key
  br i1 %hit, label %done, label %step
step:                                   ; 2, cost 3
  %next = add i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %scan, label %done
done:                                   ; 3, cost 1
  %r = phi i64 [ -1, %entry ], [ %i, %scan ], [ -1, %step ]
  ret i64 %r
}

; One-block loops without calls, with one exit, whose trips an induction variable counts:
; nothing is charged inside; the exit adds the trips' charge. A pointer stepping through an
; array, leaving into a block that has another predecessor:
define i64 @count_below(i64* %begin, i64* %end, i64 %limit) {
entry:                                  ; 0, cost 2
  %empty = icmp eq i64* %begin, %end
  br i1 %empty, label %done, label %loop
loop:                                   ; 1, cost 7
  %p = phi i64* [ %begin, %entry ], [ %p.next, %loop ]
  %count = phi i64 [ 0, %entry ], [ %count.next, %loop ]
  %v = load i64, i64* %p
  %below = icmp ult i64 %v, %limit
  %add = zext i1 %below to i64
  %count.next = add i64 %count, %add
  %p.next = getelementptr i64, i64* %p, i64 1
  %at.end = icmp eq i64* %p.next, %end
  br i1 %at.end, label %done, label %loop
done:                                   ; 2, cost 1
  %r = phi i64 [ 0, %entry ], [ %count.next, %loop ]
  ret i64 %r
}

; A counter stepping down by 3:
define i64 @countdown(i64 %n) {
entry:                                  ; 0, cost 1
  br label %loop
loop:                                   ; 1, cost 3
  %i = phi i64 [ %n, %entry ], [ %i.next, %loop ]
  %i.next = add i64 %i, -3
  %more = icmp sgt i64 %i.next, 0
  br i1 %more, label %loop, label %done
done:                                   ; 2, cost 1
  ret i64 %i.next
}

; A counted loop entered once per round of an outer loop: its trips are counted from each
; entry's own start.
define i64 @nested(i64 %rows, i64 %cols) {
entry:                                  ; 0, cost 1
  br label %row
row:                                    ; 1, cost 1
  %r = phi i64 [ 0, %entry ], [ %r.next, %row.end ]
  %acc = phi i64 [ 0, %entry ], [ %acc.next, %row.end ]
  br label %col
col:                                    ; 2, cost 4
  %c = phi i64 [ 0, %row ], [ %c.next, %col ]
  %acc.inner = phi i64 [ %acc, %row ], [ %acc.next, %col ]
  %acc.next = add i64 %acc.inner, %c
  %c.next = add i64 %c, 1
  %more = icmp ult i64 %c.next, %cols
  br i1 %more, label %col, label %row.end
row.end:                                ; 3, cost 3
  %r.next = add i64 %r, 1
  %more.rows = icmp ult i64 %r.next, %rows
  br i1 %more.rows, label %row, label %done
done:                                   ; 4, cost 1
  ret i64 %acc.next
}

; A counted loop of several blocks, with a rarely taken branch inside and a path that skips
; part of the body.
define i64 @tally(i8* %flags, i64 %n) {
entry:                                  ; 0, cost 1
  br label %head
head:                                   ; 1, cost 4
  %i = phi i64 [ 0, %entry ], [ %next, %latch ]
  %sum = phi i64 [ 0, %entry ], [ %sum.next, %latch ]
  %slot = getelementptr i8, i8* %flags, i64 %i
  %f = load i8, i8* %slot
  %skip = icmp eq i8 %f, 9
  br i1 %skip, label %latch, label %test
test:                                   ; 2, cost 2
  %one = icmp eq i8 %f, 1
  br i1 %one, label %rare, label %latch
rare:                                   ; 3, cost 2
  %bonus = add i64 %sum, 100
  br label %latch
latch:                                  ; 4, cost 4
  %s = phi i64 [ %sum, %head ], [ %sum, %test ], [ %bonus, %rare ]
  %sum.next = add i64 %s, 1
  %next = add i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %head, label %done
done:                                   ; 5, cost 1
  ret i64 %sum.next
}

; Two counted loops inside an outer loop without calls: what their inductions travel adds up
; over the rounds and is charged where the outer loop is left, by its own exit or by one
; straight out of an inner loop. The first inner loop walks a pointer and runs on even rounds
; only; the second counts up and can end the whole search early.
define i64 @rounds(i64* %values, i64 %rows, i64 %stop) {
entry:                                  ; 0, cost 1
  br label %row
row:                                    ; 1, cost 5
  %r = phi i64 [ 0, %entry ], [ %r.next, %row.end ]
  %acc = phi i64 [ 0, %entry ], [ %acc.next, %row.end ]
  %odd = and i64 %r, 1
  %skip = icmp ne i64 %odd, 0
  %limit = add i64 %r, 1
  %end = getelementptr i64, i64* %values, i64 %limit
  br i1 %skip, label %mid, label %scan
scan:                                   ; 2, cost 5
  %p = phi i64* [ %values, %row ], [ %p.next, %scan ]
  %s = phi i64 [ %acc, %row ], [ %s.next, %scan ]
  %v = load i64, i64* %p
  %s.next = add i64 %s, %v
  %p.next = getelementptr i64, i64* %p, i64 1
  %at.end = icmp eq i64* %p.next, %end
  br i1 %at.end, label %mid, label %scan
mid:                                    ; 3, cost 1
  %base = phi i64 [ %acc, %row ], [ %s.next, %scan ]
  br label %count
count:                                  ; 4, cost 3
  %i = phi i64 [ 0, %mid ], [ %i.next, %count.step ]
  %t = add i64 %base, %i
  %hit = icmp eq i64 %t, %stop
  br i1 %hit, label %done, label %count.step
count.step:                             ; 5, cost 3
  %i.next = add i64 %i, 1
  %more = icmp ult i64 %i.next, %limit
  br i1 %more, label %count, label %row.end
row.end:                                ; 6, cost 4
  %acc.next = add i64 %base, %i.next
  %r.next = add i64 %r, 1
  %more.rows = icmp ult i64 %r.next, %rows
  br i1 %more.rows, label %row, label %done
done:                                   ; 7, cost 1
  %result = phi i64 [ %t, %count ], [ %acc.next, %row.end ]
  ret i64 %result
}

; Counted loops whose inductions step by large constants, so that the distance they travel
; wraps modulo 2^64 after a few trips. The loops tested at their end (the exiting block makes
; the induction's next value) run n >= 1 times; the loops tested at their top run n >= 0 times.
; Their shapes repeat: weyl_* are entry 0 cost 3, loop 1 cost 5, done 2 cost 1; stride_* are
; entry 0 cost 3, head 1 cost 2, body 2 cost 3, exit 3 cost 1. The trip costs are odd, so that
; a trip count wrong in its high bits shows in the fuel.

; The step 0x9e3779b97f4a7c15: odd, negative as a signed number.
define i64 @weyl_odd(i64 %h, i64 %n) {
entry:                                  ; 0, cost 3
  %span = mul i64 %n, -7046029254386353131
  %end = add i64 %h, %span
  br label %loop
loop:                                   ; 1, cost 5
  %x = phi i64 [ %h, %entry ], [ %x.next, %loop ]
  %acc = phi i64 [ 0, %entry ], [ %acc.mixed, %loop ]
  %x.next = add i64 %x, -7046029254386353131
  %acc.next = xor i64 %acc, %x.next
  %acc.mixed = mul i64 %acc.next, 3
  %more = icmp ne i64 %x.next, %end
  br i1 %more, label %loop, label %done
done:                                   ; 2, cost 1
  ret i64 %acc.mixed
}

; The step 0x78dde6e5fd29f054, four times the one above (an unrolled loop's): even, positive.
define i64 @weyl_even(i64 %h, i64 %n) {
entry:                                  ; 0, cost 3
  %span = mul i64 %n, 8709371129873690708
  %end = add i64 %h, %span
  br label %loop
loop:                                   ; 1, cost 5
  %x = phi i64 [ %h, %entry ], [ %x.next, %loop ]
  %acc = phi i64 [ 0, %entry ], [ %acc.mixed, %loop ]
  %x.next = add i64 %x, 8709371129873690708
  %acc.next = xor i64 %acc, %x.next
  %acc.mixed = mul i64 %acc.next, 3
  %more = icmp ne i64 %x.next, %end
  br i1 %more, label %loop, label %done
done:                                   ; 2, cost 1
  ret i64 %acc.mixed
}

; The step -0x78dde6e5fd29f054 << 6: even (6 trailing zeros), negative.
define i64 @stride_even_negative(i64 %h, i64 %n) {
entry:                                  ; 0, cost 3
  %span = mul i64 %n, -3997430100629656832
  %end = add i64 %h, %span
  br label %head
head:                                   ; 1, cost 2
  %x = phi i64 [ %h, %entry ], [ %x.next, %body ]
  %acc = phi i64 [ 0, %entry ], [ %acc.next, %body ]
  %done = icmp eq i64 %x, %end
  br i1 %done, label %exit, label %body
body:                                   ; 2, cost 3
  %x.next = add i64 %x, -3997430100629656832
  %acc.next = xor i64 %acc, %x
  br label %head
exit:                                   ; 3, cost 1
  ret i64 %acc
}

; The step 0x7f4a7c159e3779b9: odd, positive.
define i64 @stride_odd(i64 %h, i64 %n) {
entry:                                  ; 0, cost 3
  %span = mul i64 %n, 9172280023384029625
  %end = add i64 %h, %span
  br label %head
head:                                   ; 1, cost 2
  %x = phi i64 [ %h, %entry ], [ %x.next, %body ]
  %acc = phi i64 [ 0, %entry ], [ %acc.next, %body ]
  %done = icmp eq i64 %x, %end
  br i1 %done, label %exit, label %body
body:                                   ; 2, cost 3
  %x.next = add i64 %x, 9172280023384029625
  %acc.next = xor i64 %acc, %x
  br label %head
exit:                                   ; 3, cost 1
  ret i64 %acc
}

; A pointer walking records of 3000 words (24000 bytes, 6 trailing zeros). The walk only
; compares addresses, so it may run far past any object.
define i64 @stride_records([3000 x i64]* %p, i64 %n) {
entry:                                  ; 0, cost 3
  %end = getelementptr [3000 x i64], [3000 x i64]* %p, i64 %n
  %base = ptrtoint [3000 x i64]* %p to i64
  br label %head
head:                                   ; 1, cost 2
  %q = phi [3000 x i64]* [ %p, %entry ], [ %q.next, %body ]
  %acc = phi i64 [ 0, %entry ], [ %acc.next, %body ]
  %done = icmp eq [3000 x i64]* %q, %end
  br i1 %done, label %exit, label %body
body:                                   ; 2, cost 3
  %q.next = getelementptr [3000 x i64], [3000 x i64]* %q, i64 1
  %acc.next = add i64 %acc, %base
  br label %head
exit:                                   ; 3, cost 1
  ret i64 %acc
}

; A byte pointer stepped by -0x5bd1e9955bd1e995 bytes (odd, negative), tested at its end.
define i64 @weyl_pointer(i8* %p, i64 %n) {
entry:                                  ; 0, cost 3
  %span = mul i64 %n, -6616326155283851669
  %end = getelementptr i8, i8* %p, i64 %span
  br label %loop
loop:                                   ; 1, cost 5
  %q = phi i8* [ %p, %entry ], [ %q.next, %loop ]
  %acc = phi i64 [ 0, %entry ], [ %acc.mixed, %loop ]
  %q.next = getelementptr i8, i8* %q, i64 -6616326155283851669
  %acc.next = add i64 %acc, 1
  %acc.mixed = mul i64 %acc.next, 3
  %more = icmp ne i8* %q.next, %end
  br i1 %more, label %loop, label %done
done:                                   ; 2, cost 1
  ret i64 %acc.mixed
}

; A step with 20 trailing zeros (a walk over 1 MiB pages): too few bits would be left to count
; its trips from the distance, so its back edge is charged on every trip.
define i64 @stride_pages(i64 %h, i64 %n) {
entry:                                  ; 0, cost 3
  %span = mul i64 %n, 1048576
  %end = add i64 %h, %span
  br label %head
head:                                   ; 1, cost 2
  %x = phi i64 [ %h, %entry ], [ %x.next, %body ]
  %acc = phi i64 [ 0, %entry ], [ %acc.next, %body ]
  %done = icmp eq i64 %x, %end
  br i1 %done, label %exit, label %body
body:                                   ; 2, cost 3
  %x.next = add i64 %x, 1048576
  %acc.next = xor i64 %acc, %x
  br label %head
exit:                                   ; 3, cost 1
  ret i64 %acc
}

; A large-step counted loop inside an outer loop without calls: round r makes r + 1 trips, and
; the distances add up (and wrap) over the rounds until the outer loop is left.
define i64 @weyl_rounds(i64 %h, i64 %rows) {
entry:                                  ; 0, cost 1
  br label %row
row:                                    ; 1, cost 3
  %r = phi i64 [ 0, %entry ], [ %r.next, %row.end ]
  %acc = phi i64 [ 0, %entry ], [ %acc.next, %row.end ]
  %trips = add i64 %r, 1
  %span = mul i64 %trips, -7046029254386353131
  br label %scramble
scramble:                               ; 2, cost 5
  %x = phi i64 [ %h, %row ], [ %x.next, %scramble ]
  %a = phi i64 [ %acc, %row ], [ %acc.next, %scramble ]
  %x.next = add i64 %x, -7046029254386353131
  %acc.next = xor i64 %a, %x.next
  %travelled = sub i64 %x.next, %h
  %more = icmp ne i64 %travelled, %span
  br i1 %more, label %scramble, label %row.end
row.end:                                ; 3, cost 3
  %r.next = add i64 %r, 1
  %more.rows = icmp ult i64 %r.next, %rows
  br i1 %more.rows, label %row, label %done
done:                                   ; 4, cost 1
  ret i64 %acc.next
}
