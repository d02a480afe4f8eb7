#pragma once
// The start-up: opens the request and catalogue databases and creates the shared objects
// before any window is shown.
#include <QStringList>

class Tt {
public:
    // The request database's data source: "AMPARO", or the value of the last "/ALIAS=" among
    // the parameters (the scan stops at the first empty one).
    static QString aliasFromArguments(const QStringList& parameters);

    // Opens both databases into dbDeposito and dbAduana and creates the shared objects on them.
    // On failure shows the reason (for a database: which data source, what it names and why it
    // could not be opened) and answers false: the caller ends the program with exit
    // code 1.
    bool FormCreate(const QStringList& parameters);
};

extern Tt* t;

// The program's whole start once the application object exists: the mail component, the main
// window, the connections and shared objects (Tt::FormCreate), and the main window shown; the
// hidden errors window, listing window and spreadsheet-program chooser follow as soon as the
// event loop runs. False when the start failed: the reason was shown and the program ends with
// exit code 1 after closing the connections.
bool arranco_programa(const QStringList& parameters);
