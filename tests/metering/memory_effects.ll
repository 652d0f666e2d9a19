; Memory-effect attributes are stripped from metered functions, from declarations that may be
; metered code of another object, and from call sites to them, so that code generation cannot
; move the counter updates across their calls; C library functions and intrinsics keep theirs.
; RUN: opt -load-pass-plugin=%pass -passes=drovane-metering -S < %s | FileCheck %s
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

; CHECK-LABEL: define i32 @pure_helper(i32 %x)
; CHECK-SAME: [[HELPER:#[0-9]+]]
define i32 @pure_helper(i32 %x) readnone speculatable nounwind {
  ret i32 %x
}

; CHECK-LABEL: define i32 @caller(i32 %x, i32 (i32)* %f)
; CHECK-SAME: [[CALLER:#[0-9]+]]
; CHECK: call i32 @pure_helper(i32 %x){{$}}
; CHECK: call i32 @elsewhere(i32 %a){{$}}
; CHECK: call i32 %f(i32 %b){{$}}
; CHECK: call double @sqrt(double 2.000000e+00) [[LIBM_CALL:#[0-9]+]]
define i32 @caller(i32 %x, i32 (i32)* %f) readonly argmemonly norecurse {
  %a = call i32 @pure_helper(i32 %x) readnone
  %b = call i32 @elsewhere(i32 %a) readonly
  %c = call i32 %f(i32 %b) inaccessiblememonly
  %d = call double @sqrt(double 2.0) readnone
  ret i32 %c
}

; CHECK: declare i32 @elsewhere(i32) [[ELSEWHERE:#[0-9]+]]
declare i32 @elsewhere(i32) writeonly inaccessiblemem_or_argmemonly willreturn
; CHECK: declare double @sqrt(double) [[LIBM:#[0-9]+]]
declare double @sqrt(double) readnone nounwind

; CHECK-DAG: attributes [[HELPER]] = { nounwind }
; CHECK-DAG: attributes [[CALLER]] = { norecurse }
; CHECK-DAG: attributes [[ELSEWHERE]] = { willreturn }
; CHECK-DAG: attributes [[LIBM]] = { nounwind readnone }
; CHECK-DAG: attributes [[LIBM_CALL]] = { readnone }
