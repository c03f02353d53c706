// kvisp's production commands: gang (many stations at once), records (the
// store's records, listed or exported) and serial-pool (the store's pools).
#pragma once

#include "command_line.h"

namespace kvisp {

// The options --record, --serial-from and --serial-pool ask for: a usage
// error prints its reason and throws Exit.
void checkProductionOptions(const Request& request);

int runGang(const Request& request, int argc, char** argv);
int listRecords(const RecordsRequest& request);
int serialPools(const PoolRequest& request);

}  // namespace kvisp
