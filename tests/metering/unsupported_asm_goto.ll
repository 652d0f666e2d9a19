; asm goto jumps out of the middle of a block to labels the pass cannot see: a build error
; that names the function, never a silently unmetered function.
; RUN: not opt -load-pass-plugin=%pass -passes=drovane-metering -disable-output < %s 2>&1 | FileCheck %s
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

; CHECK: error: {{.*}}in function uses_asm_goto {{.*}}cannot be metered: asm goto (callbr)
define i32 @uses_asm_goto() {
entry:
  callbr void asm "jmp ${0:l}", "X"(i8* blockaddress(@uses_asm_goto, %other)) to label %normal [label %other]
normal:
  ret i32 0
other:
  ret i32 1
}
