; The pass refers to the thread's counters as hidden initial-exec thread-locals (one instruction
; per access, no call of __tls_get_addr) and to __commit_tls as a hidden function, and marks the
; module as metered. The two runtime functions themselves are left alone.
; RUN: opt -load-pass-plugin=%pass -passes=drovane-metering -S < %s | FileCheck %s
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

; CHECK: @__thread_local_fuel_used = external hidden thread_local(initialexec) global i64
; CHECK: @__thread_local_runtime_signature = external hidden thread_local(initialexec) global i64

; CHECK-LABEL: define void @__check_fuel(i64 %amount)
; CHECK-NEXT: ret void
define void @__check_fuel(i64 %amount) {
  ret void
}

; CHECK-LABEL: define i64 @metered(i64 %x)
; CHECK: call void @__commit_tls()
define i64 @metered(i64 %x) {
  ret i64 %x
}

; A template instantiation, a local function and a lambda-like internal function are metered
; like any other.
; CHECK-LABEL: define linkonce_odr hidden i64 @_Z8identityIlET_S0_(i64 %x)
; CHECK: call void @__commit_tls()
define linkonce_odr hidden i64 @_Z8identityIlET_S0_(i64 %x) {
  ret i64 %x
}
; CHECK-LABEL: define internal i64 @"_ZZ4mainENK3$_0clEv"()
; CHECK: call void @__commit_tls()
define internal i64 @"_ZZ4mainENK3$_0clEv"() {
  ret i64 1
}

; An external definition that is only there for inlining is not emitted and not metered.
; CHECK-LABEL: define available_externally i64 @inline_only()
; CHECK-NEXT: ret i64 2
define available_externally i64 @inline_only() {
  ret i64 2
}

; CHECK-LABEL: define void @__commit_tls()
; CHECK-NEXT: ret void
define void @__commit_tls() {
  ret void
}

; CHECK: !drovane.metered = !{!0}
