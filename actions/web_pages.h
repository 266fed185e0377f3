// The maker's web addresses, set when the effect is built, and opening a
// web page in the user's browser.
#pragma once

#include <string>

#ifndef ONDRAVELL_SITE_URL
#define ONDRAVELL_SITE_URL "https://example.com"
#endif
#ifndef ONDRAVELL_REPORT_ENDPOINT
#define ONDRAVELL_REPORT_ENDPOINT "https://example.com/report"
#endif
#ifndef ONDRAVELL_REPORT_MAIL
#define ONDRAVELL_REPORT_MAIL "reports@example.com"
#endif

// The site in front of the update and licence-agreement pages (no trailing slash).
inline constexpr char kSiteAddress[] = ONDRAVELL_SITE_URL;
// The report service that a report page posts to (HTTPS, path "/report").
inline constexpr char kReportEndpoint[] = ONDRAVELL_REPORT_ENDPOINT;
// Where a user mails a report that the page could not send.
inline constexpr char kReportMail[] = ONDRAVELL_REPORT_MAIL;

// The update page, asking for this version on Windows:
// <site>/ondravell/update?have=0.7.1-1&os=win (at most 255 bytes).
std::string UpdatePageAddress();
// The licence-agreement page: <site>/eula/.
std::string LicencePageAddress();

// Opens a UTF-8 address in the user's browser: converted to UTF-16 (at most
// 1,024 units with the terminator) and handed to the system when the
// conversion gives at least one unit. Nothing is reported either way.
void OpenUrlInBrowser(const char* address);
