#pragma once
// The consignee editor: creates a consignee or changes the one held by the shared register
// object _consignatario. It checks the input, copies it into the register and saves it; the
// opener resets or loads the register before showing it.
#include <QDialog>

#include <memory>

namespace Ui {
class TfrmAltasConsign;
}

class TfrmAltasConsign : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAltasConsign(QWidget* parent = nullptr);
    ~TfrmAltasConsign() override;

    // Shows the register's record; a stored consignee keeps its name (the field is disabled).
    void cargo_form();

public slots:
    void edtNombreExit();
    void cmbTipoDocChange();
    // Closes as confirmed only once the consignee is stored; a failed check or a failed save
    // leaves the window open with what the user typed.
    void btnAceptarClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void guardo();

    std::unique_ptr<Ui::TfrmAltasConsign> ui;
};
