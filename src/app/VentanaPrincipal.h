#pragma once
// The main window: the program's first form. Each command opens the window that does the work.
//
// Commands are looked up by their handler name in a small table. A command whose window is not
// part of the program yet has no entry, and its menu entry and tool button stay disabled; the
// table is filled in one place, TForm1::conecto_comandos (VentanaPrincipal_comandos.cpp).
#include <QHash>
#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QKeyEvent;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Gives a command its work and enables its menu entry and tool button. An error that
    // escapes the work is shown in one error box.
    void asigno_comando(const QString& handler, std::function<void()> work);
    bool tiene_comando(const QString& handler) const { return m_comandos.contains(handler); }
    // The menu entry and tool button of a command.
    QList<QAction*> acciones(const QString& handler) const { return m_acciones.value(handler); }

public slots:
    void Nuevo1Click();
    void Modificar1Click();
    void Eliminar1Click();
    void ModificarImagenes1Click();
    void EnvioWS1Click();
    void Listado1Click();
    void Configuracion1Click();
    void Nuevo2Click();
    void Modificar2Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // F4, with or without Shift or Ctrl, is the configuration command.
    void FormKeyDown(QKeyEvent* event);
    void enlazo(const QString& handler, void (TForm1::*slot)(), QList<QAction*> actions);
    void ejecuto(const QString& handler);
    // Fills the command table with the commands whose windows exist.
    void conecto_comandos();

    std::unique_ptr<Ui::TForm1> ui;
    QHash<QString, std::function<void()>> m_comandos;
    QHash<QString, QList<QAction*>> m_acciones;
};

extern TForm1* Form1;
