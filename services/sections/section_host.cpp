/*
 * Defines both interfaces' destructors out of line, in this one place.
 */
#include "services/sections/section_host.h"

#include "services/sections/mail_service.h"

TZvSectionHost::~TZvSectionHost() = default;

TZvMailService::~TZvMailService() = default;
