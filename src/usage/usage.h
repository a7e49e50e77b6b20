#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Usage statistics: the program tells its maker's statistics service that a
// synchronization ran, at most once a day per process. It is off unless the
// user gives the service's address in the options; while that is empty
// nothing is sent. A report runs on a short-lived thread of its own with
// short time-outs and swallows every error, so it never delays, fails or
// prints into a run.

// The program's short name in the reports.
inline constexpr const char* kUsageProgramName = "ORPAOutlSync";

// Reports an event (value and text may be empty) unless it was reported
// today already; the service's address is the settings' StatisticsAddress.
// Main thread only.
void PostUsageEvent(const QString& name, const QString& value = QString(), const QString& text = QString());

// At exit: gives running reports up to waitMs to end, then abandons them;
// an abandoned report stops at its next transfer step and touches nothing
// that ends with the program. Returns whether none was left running.
bool FinishUsageReports(int waitMs = 1000);

// The number that stands for this machine in the reports: a one-way 32-bit
// hash of the machine number under a prefix of this program, so that the
// machine number itself (which also keys remembered logins) never leaves it.
uint32_t UsageMachineHash(uint32_t machineNumber);

// The address a report goes to, from the configured one: "api/1.0/" under
// it, over HTTPS. A plain http:// address is used as given only for this
// machine's loopback host, where nothing crosses the network; an address of
// any other scheme gives an empty result, and nothing is sent.
QString UsageServiceURL(const QString& address);

// The two messages, as sent (indented JSON, UTF-8).
QByteArray UsageInitMessage(uint32_t machineHash);
QByteArray UsageEventMessage(uint32_t machineHash, const QString& name, const QString& value,
                             const QString& text);

// For tests: called on the report thread between the "init" message and the
// event, so a test can act while a report is under way. Empty: none.
void SetUsageReportHook(std::function<void()> hook);

// For tests: forgets what was sent today and the machine's first report, as
// a new process would.
void ResetUsageReports();
