#pragma once

class TZvSectionHost;

// The host of the installed mail section (its service bound), or none.
TZvSectionHost *MailSectionHost();
