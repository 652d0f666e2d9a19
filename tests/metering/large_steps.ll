; How a counted loop's trips are recovered from its induction's distance: multiplied by the
; inverse of the step's odd part modulo 2^64, then shifted right by the step's trailing zeros,
; which is exact however far the distance wrapped; never a signed division, which is exact only
; while the distance stays below 2^63. A step with too many trailing zeros leaves too few bits
; to count with, and its loop's back edge is charged on every trip instead.
; RUN: opt -load-pass-plugin=%pass -passes=drovane-metering -S < %s | FileCheck %s
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

; The odd step 0x9e3779b97f4a7c15, whose inverse is -1018231460777725123: no shift.
; CHECK-LABEL: define i64 @odd_step(
; CHECK-NOT: sdiv
; CHECK: done:
; CHECK: [[DISTANCE:%induction.distance[0-9]*]] = sub i64
; CHECK-NEXT: [[TRIPS:%trips.scaled[0-9]*]] = mul i64 [[DISTANCE]], -1018231460777725123
; CHECK-NOT: lshr
; CHECK: and i64 [[TRIPS]], 1
; CHECK: ret i64
define i64 @odd_step(i64 %h, i64 %end) {
entry:
  br label %loop
loop:
  %x = phi i64 [ %h, %entry ], [ %x.next, %loop ]
  %x.next = add i64 %x, -7046029254386353131
  %more = icmp ne i64 %x.next, %end
  br i1 %more, label %loop, label %done
done:
  ret i64 %x.next
}

; The step 0x78dde6e5fd29f054 = 0x1e3779b97f4a7c15 << 2: the inverse of the odd part, then a
; shift by 2.
; CHECK-LABEL: define i64 @even_step(
; CHECK-NOT: sdiv
; CHECK: done:
; CHECK: [[DISTANCE:%induction.distance[0-9]*]] = sub i64
; CHECK-NEXT: [[SCALED:%trips.scaled[0-9]*]] = mul i64 [[DISTANCE]], 8205140576077050685
; CHECK-NEXT: [[TRIPS:%trips[0-9]*]] = lshr i64 [[SCALED]], 2
; CHECK: and i64 [[TRIPS]], 1
; CHECK: ret i64
define i64 @even_step(i64 %h, i64 %end) {
entry:
  br label %loop
loop:
  %x = phi i64 [ %h, %entry ], [ %x.next, %loop ]
  %x.next = add i64 %x, 8709371129873690708
  %more = icmp ne i64 %x.next, %end
  br i1 %more, label %loop, label %done
done:
  ret i64 %x.next
}

; A pointer over records of 3000 words: the step is 24000 bytes = 375 << 6.
; CHECK-LABEL: define i64 @pointer_step(
; CHECK-NOT: sdiv
; CHECK: done:
; CHECK: [[SCALED:%trips.scaled[0-9]*]] = mul i64 %induction.distance{{[0-9]*}}, 688678445418489927
; CHECK-NEXT: lshr i64 [[SCALED]], 6
define i64 @pointer_step([3000 x i64]* %p, [3000 x i64]* %end) {
entry:
  br label %loop
loop:
  %q = phi [3000 x i64]* [ %p, %entry ], [ %q.next, %loop ]
  %q.next = getelementptr [3000 x i64], [3000 x i64]* %q, i64 1
  %more = icmp ne [3000 x i64]* %q.next, %end
  br i1 %more, label %loop, label %done
done:
  ret i64 0
}

; 8 trailing zeros are the most a counted step may have; with 9 the back edge adds its charge
; (3) to the pending register on every trip, and the exit counts nothing.
; CHECK-LABEL: define i64 @most_trailing_zeros(
; CHECK: done:
; CHECK-NEXT: %induction.now
; CHECK-LABEL: define i64 @too_many_trailing_zeros(
; CHECK: loop:
; CHECK: %fuel.edge = add i64 %fuel.pending, 3
; CHECK: br i1 %more, label %loop, label %done
; CHECK: done:
; CHECK-NOT: induction
; CHECK-NOT: trips
; CHECK: ret i64
define i64 @most_trailing_zeros(i64 %h, i64 %end) {
entry:
  br label %loop
loop:
  %x = phi i64 [ %h, %entry ], [ %x.next, %loop ]
  %x.next = add i64 %x, 768
  %more = icmp ne i64 %x.next, %end
  br i1 %more, label %loop, label %done
done:
  ret i64 %x.next
}

define i64 @too_many_trailing_zeros(i64 %h, i64 %end) {
entry:
  br label %loop
loop:
  %x = phi i64 [ %h, %entry ], [ %x.next, %loop ]
  %x.next = add i64 %x, 1536
  %more = icmp ne i64 %x.next, %end
  br i1 %more, label %loop, label %done
done:
  ret i64 %x.next
}

; A pointer over scalable vectors steps by a size known only at run time: no counted loop, and
; no crash.
; CHECK-LABEL: define void @scalable_step(
; CHECK-NOT: induction
; CHECK: ret void
define void @scalable_step(<vscale x 4 x i32>* %p, <vscale x 4 x i32>* %end) {
entry:
  br label %loop
loop:
  %q = phi <vscale x 4 x i32>* [ %p, %entry ], [ %q.next, %loop ]
  %q.next = getelementptr <vscale x 4 x i32>, <vscale x 4 x i32>* %q, i64 1
  %more = icmp ne <vscale x 4 x i32>* %q.next, %end
  br i1 %more, label %loop, label %done
done:
  ret void
}
