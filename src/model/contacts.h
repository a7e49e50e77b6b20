#pragma once

// Contacts and contact groups with their user-configurable fields. A contact
// keeps its values not in a column each but packed into one byte string
// (FieldsData, continued in FieldsData2) keyed by field id; the field
// definitions (ContactFields) say which fields exist, their order and kind.

#include "model/contact.h"
#include "model/contactfield.h"
#include "model/contactgroup.h"
#include "model/contactlist.h"
#include "model/contactvalues.h"
