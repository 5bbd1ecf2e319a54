#pragma once
// "host:port" text as the server lists and the settings write it.

#include "net/VXP.h"

// Host and port at the first colon; an address without a usable colon gives an empty host and port 0.
VXP::_ip_port LooseSplitAddress(const CString& address);

// Host and port at the first colon at or after `searchFrom`: the colon needs text after it, the host must not be
// empty and the port must be above 0.
bool StrictSplitAddress(const CString& address, VXP::_ip_port& server, int searchFrom = 0);
