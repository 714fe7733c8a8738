#pragma once
// The per-process record every request handler reaches the shared state through. Built once by
// start-up before the server starts; nothing in it changes afterwards, so it needs no lock (the
// store has its own).
#include <string>

#include "rules/catalog.h"
#include "store/store.h"

namespace halvane::host {

struct Application {
  store::Store& store;              // the one encrypted store of this process
  const rules::Catalog& catalog;    // parsed at start-up
  std::string token;                // 64 lowercase hex digits (32 random bytes)
  std::string base;                 // "http://127.0.0.1:<port>"
  std::string port;                 // decimal port, the text after the last ':' of the address
};

}  // namespace halvane::host
