#pragma once
// The consignee chooser: the user picks a consignee by name or by document number. The opener
// reads the chosen name from the list and loads the register by it.
#include <QDialog>

#include <memory>

class QComboBox;

namespace Ui {
class TfrmElegirConsign;
}

class TfrmElegirConsign : public QDialog {
    Q_OBJECT
public:
    explicit TfrmElegirConsign(QWidget* parent = nullptr);
    ~TfrmElegirConsign() override;

    QComboBox* cmbConsignatarios() const;

public slots:
    // Fills the list from the register's cached names; runs when the window first shows.
    void FormActivate();
    void cmbConsignatariosChange();
    void txtRutExit();
    void btnAceptarClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmElegirConsign> ui;
    bool m_activada = false;
};
