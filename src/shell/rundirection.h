#pragma once

// Which way a run writes. The numbers are the ones the run log's readers and
// the language texts' "|"-separated direction names count by.
enum class TRunDirection : int {
    BothWays = 0,
    ToOutlook = 1, // ORPA to Outlook: the store becomes a copy of the database
    ToORPA = 2,    // Outlook to ORPA: the database becomes a copy of the store
};
