// Scopes of the Var commands: a private evaluation context, and the working
// format and access mode put back when a command ends.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "hll/hll.h"
#include "hll/hlleval.h"
#include "views/varformat.h"

// A context of its own holding the expression text, current for the
// lifetime of the scope; the previous context is current again afterwards.
class VarPrivateContext {
 public:
  explicit VarPrivateContext(std::string_view text) : context_(std::make_unique<HllContext>()) {
    saved_ = HLL_CurrentContext;
    const std::size_t n = std::min(text.size(), sizeof context_->text - 1);
    std::memcpy(context_->text, text.data(), n);
    context_->text[n] = 0;
    HLL_CurrentContext = context_.get();
    ok_ = HLL_ExprContextInit() != 0;
  }
  ~VarPrivateContext() {
    if (context_) {
      HLL_CurrentContext = context_.get();
      HLL_ExprContextFree();
    }
    HLL_CurrentContext = saved_;
  }
  VarPrivateContext(const VarPrivateContext&) = delete;
  VarPrivateContext& operator=(const VarPrivateContext&) = delete;

  bool ok() const { return ok_; }
  HllContext& context() { return *context_; }
  HllValue* result() const { return context_->result; }
  // Keeps the context beyond the scope: its new owner frees it.
  std::unique_ptr<HllContext> Release() { return std::move(context_); }

 private:
  std::unique_ptr<HllContext> context_;
  HllContext* saved_ = nullptr;
  bool ok_ = false;
};

// The working format and the access mode as they were before a command,
// put back when it ends, so that no later evaluation inherits its mode.
class VarFormatRestore {
 public:
  VarFormatRestore() : format_(VAR_CurrentFormat), mode_(HLL_AccessMode()) {}
  ~VarFormatRestore() {
    VAR_CurrentFormat = format_;
    HLL_SetAccessMode(mode_);
  }
  VarFormatRestore(const VarFormatRestore&) = delete;
  VarFormatRestore& operator=(const VarFormatRestore&) = delete;

 private:
  VarFormat format_;
  int mode_;
};
