// Arguments of late-bound calls made from short texts, for the tests and for
// the probe that makes one call in a process of its own. Each text is a chain
// of prefixes and a value:
//   i4=7, ui1=255, bstr=x   a value of that type, converted from the text
//   empty, null, bstr, unknown, dispatch, error
//                           that type with no value (a null string or
//                           interface; error is "missing")
//   vt=N                    type N with nothing in it
//   record                  an FxStatus record by reference, with its type information
//   recnoinfo, recnull      the same without its type information, or without the record
//   ref:<value>             by reference to a copy of the value
//   nullref:<type>          by reference of that type (a name or vt=N), pointing nowhere
//   var:<argument>          a variant by reference that holds the argument
//   nullvar                 a variant by reference pointing nowhere
//   trap                    a variant by reference into memory that can be
//                           neither read nor written: a call that reads it
//                           brings its process down
// What the references point to lives as long as the maker; nothing is freed,
// since a call may replace what a value argument holds.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "FnStatusHub_h.h"

namespace hubtest {

class DispArgMaker {
 public:
  explicit DispArgMaker(IRecordInfo* record) : record_(record) {}
  DispArgMaker(const DispArgMaker&) = delete;
  DispArgMaker& operator=(const DispArgMaker&) = delete;

  // False for a text of no known form.
  bool Make(const std::wstring& form, VARIANTARG* arg) {
    memset(arg, 0, sizeof *arg);
    if (form == L"nullvar") {
      V_VT(arg) = VT_VARIANT | VT_BYREF;
      return true;
    }
    if (form == L"trap") {
      V_VT(arg) = VT_VARIANT | VT_BYREF;
      V_VARIANTREF(arg) = static_cast<VARIANT*>(Unreadable());
      return arg->pvarVal != nullptr;
    }
    if (form == L"record" || form == L"recnoinfo" || form == L"recnull") {
      V_VT(arg) = VT_RECORD | VT_BYREF;
      arg->pvRecord = form == L"recnull" ? nullptr : &records_.emplace_back();
      arg->pRecInfo = form == L"recnoinfo" ? nullptr : record_;
      return true;
    }
    if (form.rfind(L"var:", 0) == 0) {
      VARIANT* inner = &storage_.emplace_back();
      if (!Make(form.substr(4), inner)) return false;
      V_VT(arg) = VT_VARIANT | VT_BYREF;
      V_VARIANTREF(arg) = inner;
      return true;
    }
    if (form.rfind(L"nullref:", 0) == 0) {
      VARTYPE vt = VT_EMPTY;
      if (!TypeOf(form.substr(8), &vt)) return false;
      V_VT(arg) = vt | VT_BYREF;
      return true;
    }
    if (form.rfind(L"ref:", 0) == 0) {
      VARIANT* value = &storage_.emplace_back();
      if (!MakeValue(form.substr(4), value)) return false;
      V_VT(arg) = V_VT(value) | VT_BYREF;
      // Every type's value begins where the decimal's does not.
      V_BYREF(arg) = V_VT(value) == VT_DECIMAL ? static_cast<void*>(&V_DECIMAL(value)) : &V_I4(value);
      return true;
    }
    return MakeValue(form, arg);
  }

 private:
  // A page that can be neither read nor written, kept for the process's life.
  static void* Unreadable() {
    static void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    return page;
  }

  static bool TypeOf(const std::wstring& name, VARTYPE* vt) {
    static const struct {
      const wchar_t* name;
      VARTYPE vt;
    } kTypes[] = {
        {L"empty", VT_EMPTY}, {L"null", VT_NULL},     {L"i1", VT_I1},         {L"ui1", VT_UI1},
        {L"i2", VT_I2},       {L"ui2", VT_UI2},       {L"i4", VT_I4},         {L"ui4", VT_UI4},
        {L"int", VT_INT},     {L"uint", VT_UINT},     {L"i8", VT_I8},         {L"ui8", VT_UI8},
        {L"r4", VT_R4},       {L"r8", VT_R8},         {L"cy", VT_CY},         {L"date", VT_DATE},
        {L"bool", VT_BOOL},   {L"bstr", VT_BSTR},     {L"error", VT_ERROR},   {L"unknown", VT_UNKNOWN},
        {L"dispatch", VT_DISPATCH}, {L"decimal", VT_DECIMAL}, {L"variant", VT_VARIANT},
    };
    for (const auto& t : kTypes) {
      if (name == t.name) {
        *vt = t.vt;
        return true;
      }
    }
    if (name.rfind(L"vt=", 0) != 0) return false;
    *vt = static_cast<VARTYPE>(wcstoul(name.c_str() + 3, nullptr, 0));
    return true;
  }

  static bool MakeValue(const std::wstring& form, VARIANT* v) {
    memset(v, 0, sizeof *v);
    VARTYPE vt = VT_EMPTY;
    size_t eq = form.rfind(L"vt=", 0) == 0 ? std::wstring::npos : form.find(L'=');
    if (!TypeOf(form.substr(0, eq), &vt)) return false;
    if (eq == std::wstring::npos) {
      V_VT(v) = vt;
      if (vt == VT_ERROR) V_ERROR(v) = DISP_E_PARAMNOTFOUND;
      return true;
    }
    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(form.c_str() + eq + 1);
    HRESULT hr = VariantChangeTypeEx(v, &text, LOCALE_INVARIANT, 0, vt);
    VariantClear(&text);
    return SUCCEEDED(hr);
  }

  IRecordInfo* record_;
  std::deque<VARIANT> storage_;
  std::deque<FxStatus> records_;
};

}  // namespace hubtest
