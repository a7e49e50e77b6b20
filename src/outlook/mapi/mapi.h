#pragma once

// Everything of the MAPI ABI in one include.

#include "outlook/mapi/mapicode.h"
#include "outlook/mapi/mapidefs.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapiinterfaces.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapi/mapix.h"
