// The error register's getters. Before any init there is no register: the
// current code reads 0 with an empty message, while the message table itself
// can always be read.
#include "kvjniisp.h"
#include "session/session.h"

using kv::CerrorManager;
using kv::session;

extern "C" {

KV_API int ispGetLastError(void) {
  const auto& errors = session().errorManager;
  return errors ? errors->getLastError() : 0;
}

KV_API const char* ispGetLastErrorMssg(void) {
  const auto& errors = session().errorManager;
  return errors ? errors->getLastErrorMssg() : "";
}

KV_API const char* ispGetLastErrorDetail(void) {
  const auto& errors = session().errorManager;
  return errors ? errors->getLastErrorDetail().c_str() : "";
}

KV_API const char* ispGetErrorMssgFromIdx(int code) {
  const auto& errors = session().errorManager;
  return errors ? errors->getErrorMssgFromIdx(code) : CerrorManager::messageOf(code);
}

KV_API const char* const* ispGetErrorVecPtr(void) {
  const auto& errors = session().errorManager;
  return errors ? errors->getErrorVecPtr().data() : CerrorManager::messages().data();
}

}  // extern "C"
