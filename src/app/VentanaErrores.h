#pragma once
// The errors window: the error and help lines that the authority's answers left stored with
// one cover request, which the user may delete.
#include <QDialog>

#include <memory>

class QPlainTextEdit;
class QTreeWidget;
class QWidget;

namespace Ui {
class TfrmErroresAmparo;
}

class TfrmErroresAmparo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmErroresAmparo(QWidget* parent = nullptr);
    ~TfrmErroresAmparo() override;

    // Shows the lines of the request with this code (through the shared request's list
    // filler); the list is not emptied first.
    void cargo_form(int code);
    int codigo() const { return m_codigo; }

    // What every opener does: creates the window for one request, fills it, shows it modally
    // and releases it. A failing query is shown and the window is not opened.
    static void muestro(int code, QWidget* parent = nullptr);

    QTreeWidget* lista() const;
    QPlainTextEdit* memo() const;

public slots:
    // "Eliminar Errores": after the question, deletes the stored lines of the request shown.
    void EliminarErrores1Click();

private:
    std::unique_ptr<Ui::TfrmErroresAmparo> ui;
    int m_codigo = 0;
};

// The instance made at start-up; never shown (each opener makes its own).
extern TfrmErroresAmparo* frmErroresAmparo;
