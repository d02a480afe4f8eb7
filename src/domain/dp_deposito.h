#pragma once
// The deposits of the catalogue database (DUA00014): a copy in memory for look-ups and pick
// lists, a current deposit loaded by code or name with its FTP settings, and the writes of
// deposit rows and FTP settings.
#include "Obj_DataSet.h"
#include "QelQuery.h"

#include <QString>

#include <memory>

class QComboBox;

// The per-deposit FTP settings live in this table of the catalogue database; it is created
// the first time it is needed.
inline constexpr char kTablaFtpDeposito[] = "DEPOSITO_FTP";

class Tdeposito {
public:
    explicit Tdeposito(DBConn* base);

    // Code of the first deposit named exactly nom; 0 when none.
    int doy_codigo(const QString& nom);
    QString doy_nombre(int cod);
    QString doy_nombre(const QString& cod);
    int doy_aduana(int cod);
    QString doy_defecto(int aduana);
    QString doy_direccion(const QString& nom);
    int doy_cod_default();
    bool es_paso_de_frontera(int cod);
    bool es_deposito_zona_franca(int cod);
    bool tiene_facturacion(int cod);
    bool tiene_desglose(int cod);

    // Only the deposit cod when it is not 0, else those of the customs office aduana when it
    // is not 0, else every deposit; names with their codes attached.
    void cargo_combo(QComboBox* combo, int aduana, int cod);
    // The deposits of a customs office (every office for 0), only of kind "D" when def.
    void cargo_combo_1(QComboBox* combo, int _aduana, bool def);
    // As cargo_combo, the codes as item texts.
    void cargo_combo_codigos(QComboBox* combo, int aduana, int cod);
    void cargo_combo_codigo(QComboBox* combo, int aduana, int cod);

    bool cargo_por_codigo(int codDepo);
    bool cargo_por_nombre(const QString& nom);
    void cargo_ftp_por_codigo(int cod);

    // Stores a deposit row; a new code takes over the row of another code with the same name.
    // All or nothing.
    void alta_recinto(int cod, const QString& nombre, const QString& def, int _aduana,
                      bool porDefecto);
    void eliminoTodosLosPorDefecto();
    void borro(int cod);
    // False, with nothing stored, when the settings cannot be written.
    bool alta_ftp(int codDepo, int puerto, const QString& url, const QString& user,
                  const QString& passwd, const QString& directorio, const QString& idedi,
                  int seguridad);
    // Reads the copy again from the database.
    void actualizarDataSet();

    TQelQuery cons;
    std::unique_ptr<TQelClientDataset> Data;

    int _cod = 0;
    QString _nombre;
    bool _def = false;
    bool _defecto = false;
    int aduana = 0;

    QString _ftp_url;
    int _ftp_puerto = 0;
    QString _ftp_usuario;
    QString _ftp_passwd;
    QString _ftp_dir;
    int _ftp_seguridad = 0;
    QString _ftp_idedi;

private:
    void aseguro_tabla_ftp();
    void leo_actual();
    template <typename Texto> void lleno_combo(QComboBox* combo, int aduana, int cod, Texto texto);

    DBConn* m_db;
    bool m_tablaFtp = false;
};
