#pragma once

#include "platform/tsdb/CTsdbConn.h"

#include <boost/shared_ptr.hpp>

namespace tarn_dbms {

// The time-series access layer. initTsdbApi() brings it up (it reads the
// store's candidate connections from the database settings) and every call
// is matched by one releaseTsdbApi(); the layer stays up while any user
// holds it. Safe from several threads.
bool initTsdbApi();
void releaseTsdbApi();

// The first candidate connection that opens (and, with check, answers a
// statement), or null when none does or the layer is not up. The
// connection belongs to the calling thread; drop it there.
boost::shared_ptr<CTsdbConn> getOneUseableConn(bool check);

} // namespace tarn_dbms
