/*
 * Defines the one table of handler slots, zero-initialised, so each starts empty.
 */
#include "Code/objects/controllinks.h"

Control_links control_links;
