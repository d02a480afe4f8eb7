#pragma once
// The listing window: covered (and released) stock movements of the requests whose entry date
// falls in a range, one row per movement or one per request, handed to the spreadsheet output
// or to the HTML report.
#include <QDate>
#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TListViewEx;

namespace Ui {
class Tlistado_amparos;
}

class Tlistado_amparos : public QDialog {
    Q_OBJECT
public:
    explicit Tlistado_amparos(QWidget* parent = nullptr);
    ~Tlistado_amparos() override;

    TListViewEx* lista() const;

public slots:
    // Checks the dates and lists through the shared request.
    void btnBuscarClick();
    // The list to the spreadsheet program; an empty list does nothing.
    void btnExcelClick();
    // The list to the HTML report; an empty list does nothing.
    void btnReporteClick();

private:
    // The range from 60 days ago to today.
    void FormCreate();

    std::unique_ptr<Ui::Tlistado_amparos> ui;
};

// Made at start-up and never shown; the "Listado" command makes its own.
extern Tlistado_amparos* listado_amparos;
