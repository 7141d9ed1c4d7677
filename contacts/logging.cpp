/*
 * Defines the category that the contacts code logs its errors under.
 */
#include "contacts/logging.h"

Q_LOGGING_CATEGORY(zvLogContacts, "zv.contacts")
