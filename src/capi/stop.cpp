// ispStopCurrentOperation: the C twin of the JNI stopCurrentOperation, for a
// host thread (or a signal watcher) while another thread runs a long operation.
#include "frame/session.h"
#include "kvjniisp.h"

extern "C" KV_API void ispStopCurrentOperation(void) { kv::session().stopRequested.store(1); }
