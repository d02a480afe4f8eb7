#pragma once
// TEMPORARY: replaced by the full text and dialog helpers.
#include <QString>
#include <exception>
inline constexpr const char* ShortDateFormat = "dd/MM/yyyy";
QString saco_campo(const QString& text, int n, QChar sep, QChar ignored, bool trim);
QString Saco_espacios_de_mas(const QString& s);
QString pongo_ceros(const QString& s);
class DialogHandler {
public:
    DialogHandler() = default;
    virtual ~DialogHandler();
    DialogHandler(const DialogHandler&) = delete;
    DialogHandler& operator=(const DialogHandler&) = delete;
    virtual void error(const QString& message);
    virtual bool confirm(const QString& question);
    virtual void report(const QString& text);
};
DialogHandler* setDialogHandler(DialogHandler* handler);
void AvisoError(const QString& message);
bool Confirmacion(const QString& question);
void muestroAvisoDeError(const QString& form, const QString& description, const std::exception* error,
                         const QString& other);
