#pragma once

// The numbers of the language texts the program shows (the ids under
// [Texts] in languages/*.lng), grouped as the language files group them.
// The enumeration is unscoped on purpose: ids go straight into GetText(),
// control tags (negated) and tables of plain ints.
enum TTextID : int {
    // Common captions and buttons
    txTranslation = 1,
    txOK = 10,
    txCancel = 11,
    txYes = 25,
    txNo = 26,

    // Contacts: shown value of a ticked check-box field (first part)
    txCheckBoxValues = 27,

    // Conflict text window
    txClose = 41,

    // Main window: Help menu
    txHelpMenu = 42,

    // Message box captions
    txError = 80,
    txWarning = 81,
    txConfirmation = 82,
    txInformation = 83,

    // Login dialog and main window login; language file without texts
    txPassword = 91,
    txRememberPassword = 94,
    txCorruptLanguageFile = 95,
    txUserName = 97,

    // Main window: File menu
    txFileMenu = 100,
    txExit = 109,

    // Kinds of items; names of new calendars and of the to-dos calendar
    txCalendar = 121,
    txToDos = 122,
    txNotes = 123,
    txContacts = 124,

    // Main window: Tools and Help menus
    txToolsMenu = 155,
    txOptionsMenu = 156,
    txLanguageMenu = 158,
    txContents = 161,
    txEmailSupport = 162,
    txAboutMenu = 167,

    // Conflicts window: change time of a version
    txChanged = 186,

    // Opening a database: newer database format
    txNewerDatabaseFormat = 193,

    // Contact fields: name of the notes field
    txNotesField = 226,

    // Contact fields: default names, txFieldNames + the field number; the
    // parts of the first address block (Street ... Country) double as the
    // names of every address block's parts
    txFieldNames = 250,
    txAddressPartNames = 256,

    // Notes: new note, new tab and new notebook names
    txNewNote = 410,
    txNewTab = 419,
    txNewNotebook = 420,

    // Contact fields: address names
    txHomeAddress = 616,
    txBusinessAddress = 617,
    txOtherAddress = 618,
    txAddress = 619,

    // Events and to-dos: end, priorities, built-in categories, no category, time units
    txEnd = 833,
    txPriorities = 865,
    txBuiltInCategories = 875,
    txNoCategory = 899,
    txTimeUnits = 900,
    txTimeUnit = 901,

    // Recurrence: text form of a rule
    txRepeatsEvery = 910,
    txRepeatUnits = 911,
    txWeekDays = 912,
    txRepeatsOn = 913,
    txRepeatDay = 914,
    txRepeatOfMonth = 915,
    txRepeatFromTo = 916,
    txNoEndDate = 917,
    txRegenerates = 918,

    // Saving ORPA items (status)
    txSavingContacts = 1000,
    txSavingNotes = 1001,
    txSavingEvents = 1002,
    txSavingToDos = 1003,

    // Names of the kinds of items, by item type
    txItemTypeNames = 1026,

    // Synchronization status
    txSyncingContacts = 1030,
    txSyncingNotes = 1031,
    txSyncingEvents = 1032,
    txSyncingToDos = 1033,
    txConnectingOutlook = 1034,

    // Conflicts window
    txConflictingChanges = 1200,
    txConflictsExplained = 1204,
    txSynchronize = 1205,
    txConflictColumns = 1206,
    txCompareVersions = 1207,

    // Options dialog
    txOptions = 1400,
    txSynchronization = 1471,
    txSyncTheseItems = 1472,
    txStatisticsAddress = 1473,

    // Result of a synchronization; one-way and mass-deletion confirmations;
    // the changes window; Outlook data file missing or only readable
    txSyncFinished = 1717,
    txSyncCancelled = 1719,
    txConfirmOneWayDeleting = 1720,
    txConfirmOneWayKeeping = 1721,
    txConfirmMassDeletion = 1722,
    txShowChanges = 1723,
    txNothingWritten = 1724,
    txChangeColumns = 1725,
    txNoChanges = 1726,
    txOutlookFileMissing = 1737,
    txReadOnlyPST = 1738,

    // Progress window: the kind and how far the run has got
    txProgressSection = 1750,
    txProgressCount = 1751,

    // Main window: status of the last runs and of the next one
    txLastSynchronization = 1752,
    txRunColumns = 1753,
    txNotSynchronizedYet = 1754,
    txRunCounts = 1755,
    txConflictCounts = 1756,
    txNotSynchronized = 1757,
    txRunCancelled = 1758,
    txRunFailed = 1759,
    txButtonsSynchronize = 1760,
    txNoKindsChosen = 1761,
    txDirectionLegend = 1762,
    txDirections = 1763,
    txDeletionsCarried = 1764,
    txDeletionsNotCarried = 1765,
    txRunCountsHint = 1766,

    // Recurrence: week of the month
    txWeekOfMonth = 1814,

    // Events and to-dos: labels in the full text; synchronization finished
    txDue = 1901,
    txCompleted = 1903,
    txFinished = 1914,
    txPriority = 1915,
    txCategory = 1916,
    txAssignedTo = 1917,
    txStart = 1918,
    txToDoList = 1926,
    txLocation = 1938,
    txPath = 1966,

    // Opening a database: upgrade, check and repair, restore
    txBackingUpForUpgrade = 2601,
    txUpgradeByAdministrator = 2607,
    txRepairNow = 2608,
    txRepairIncomplete = 2609,
    txCreatedByNewerVersion = 2613,
    txCheckingDatabase = 2617,
    txNoSpaceToRestore = 2618,
    txTooOldToUpgrade = 2620,
    txUpgradeWithoutCopy = 2621,
    txCannotOpenDatabaseFile = 2628,

    // Main window: database side; login prompt
    txServer = 3301,
    txDatabaseFile = 3302,
    txDatabaseLogin = 3303,
    txSelectServer = 3304,

    // Opening a database: refusals and progress
    txTooManyConnections = 3308,
    txAccessDenied = 3322,
    txRestoringDatabase = 3324,
    txDatabaseLocked = 3325,
    txUpdatingMessageIndex = 3327,

    // Opening a database: missing file; database in use by another run
    txDatabaseMissing = 3330,
    txDatabaseInUse = 3331,

    // Calendars: name of the birthdays calendar
    txBirthdays = 3915,

    // Main window: Outlook side; options dialog: deletions
    txOutlookProfile = 4216,
    txCarryOverDeletions = 4225,
    txOutlookDataFile = 4230,

    // Main window: database side and Synchronize button
    txLocalDatabase = 5000,
    txNetworkDatabase = 5001,
    txLoginUserName = 5003,
    txLoginPassword = 5004,
    txSyncButton = 5005,

    // About box
    txAboutCaption = 5011,

    // Synchronization status: cancelling, cancelled
    txCancelling = 6306,
    txCancelled = 6307,

    // Events and to-dos: reminders label
    txReminders = 8532,

    // Message dialog
    txDontShowAgain = 8912,
};

// A control's hint is the text numbered this much above its caption's.
inline constexpr int kHintTextOffset = 10000;
