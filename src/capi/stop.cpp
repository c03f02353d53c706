// ispStopCurrentOperation and ispGetCurrHiAddr: the C twins of the JNI
// stopCurrentOperation and getCurrHiAddr, for a host thread (or a signal
// watcher) while another thread runs a long operation.
#include "kvjniisp.h"
#include "session/session.h"

extern "C" KV_API void ispStopCurrentOperation(void) { kv::requestStop(); }

extern "C" KV_API unsigned int ispGetCurrHiAddr(void) { return kv::session().currHiAddr.load(); }
