; A naked function has no code but its assembly, so no charge can be added: a build error that
; names the function.
; RUN: not opt -load-pass-plugin=%pass -passes=drovane-metering -disable-output < %s 2>&1 | FileCheck %s
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

; CHECK: error: {{.*}}in function naked_entry {{.*}}cannot be metered: naked function
define void @naked_entry() naked noinline {
  call void asm sideeffect "ret", ""()
  unreachable
}
