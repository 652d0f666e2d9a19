; A musttail call must be followed by the return at once, leaving no room for the settlement:
; a build error that names the function.
; RUN: not opt -load-pass-plugin=%pass -passes=drovane-metering -disable-output < %s 2>&1 | FileCheck %s
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

declare i64 @target(i64)

; CHECK: error: {{.*}}in function forwards_by_musttail {{.*}}cannot be metered: musttail call
define i64 @forwards_by_musttail(i64 %x) {
  %r = musttail call i64 @target(i64 %x)
  ret i64 %r
}
