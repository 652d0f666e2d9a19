; A module with data and no function (as a file of exported counters) keeps no declaration of
; the thread's counters: an unused external thread-local declaration of hidden visibility still
; becomes an undefined symbol of no type in the object, which the linker refuses beside the
; thread-local definition.
; RUN: opt -load-pass-plugin=%pass -passes=drovane-metering -S < %s | FileCheck %s
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

; CHECK-NOT: __thread_local
; CHECK: @counter = global i64 0
; CHECK-NOT: __thread_local
; CHECK: !drovane.metered
@counter = global i64 0
