#pragma once
// The send window: lists the requests to send, sends the ticked ones to the authority through
// the exchange relay and shows each outcome in its row.
#include "EnvioSolicitudes.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QStringList>

#include <memory>

class QMenu;
class QPushButton;
class TListViewEx;
class TSolAmparo;

namespace Ui {
class TfrmEnvioWS;
}

// The pictures of the request states: 0 being prepared, 1 to send, 2 with errors, 3 numbered.
QList<QIcon> imagenes_de_estado();
// What each of those pictures means, for their tool tips.
QStringList textos_de_estado();

class TfrmEnvioWS : public QDialog {
    Q_OBJECT
public:
    TfrmEnvioWS(const TObjetosEnvio& objetos, QWidget* parent = nullptr);
    ~TfrmEnvioWS() override;

    // Lists the requests to send (state 9).
    void cargo_form();

    TListViewEx* lista() const;
    QMenu* menu() const { return m_menu; }
    QPushButton* botonEnviar() const;
    // The send logic, for whoever drives the window without a screen.
    TEnvioWS& envio() { return m_envio; }

public slots:
    void enviarClick();
    void SpeedButton1Click();
    void MarcarcomoAlta1Click();
    void MarcarcomoBaja1Click();
    void Marcartodos1Click();
    void Desmarcartodos1Click();
    void Errores1Click();

private:
    int codigo_seleccionado() const;
    // Loads the selected request for a mark; raises ESolicitudCambiada when it is no longer as
    // its row read it.
    bool cargo_para_marcar(int code);
    // A request that a send may still be posting is marked only when the user says so, and
    // then its claim ends with the mark. The claim standing on the loaded request (an empty one
    // when none), after that question: nullopt when the user said no; *libera once a claim is
    // to end.
    std::optional<TReclamo> libero_si_en_camino(TSolAmparo& a, bool* libera);
    void marco_todos(bool marcado);

    std::unique_ptr<Ui::TfrmEnvioWS> ui;
    TObjetosEnvio o;
    TEnvioWS m_envio;
    QMenu* m_menu = nullptr;
};
