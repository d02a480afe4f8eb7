-- Tables of the deposit's own warehouse system that the cover-request program reads and writes
-- but does not create (MariaDB server).
-- The program adds its own request tables (AMP00001..AMP00008), TABLESUPDATE, the seven
-- consignee columns of DUA00004 and CARGA005.zonaFranca at start-up, and CARGA005.LstNegraUltFch
-- when the black list is first filled; they are not here.
-- tests/foundation/tst_DataSchemas.cpp checks that both engines' files agree.

-- Stock movements, one row per movement number and year.
-- Booleans written with the engine's truth literal ('T'/'F') are varchar(1);
-- those written as 1/0 are integers.
create table CARGA001 (
    movimiento integer not null,
    ano_mov integer not null,
    padre varchar(25),
    bl varchar(100),
    conoc integer,
    ReferenciaCli varchar(100),
    TipoMercaderia integer,
    numero integer,
    tipo_reg varchar(1),
    bruto double precision,
    tipobulto varchar(3),
    totalbulto double precision,
    codparar varchar(13),
    marcas varchar(30),
    descrip varchar(85),
    deposito varchar(4),
    mov_ref double precision,
    codproducto varchar(50),
    mercpeli varchar(4),
    sustpeli varchar(7),
    tipooper varchar(1),
    coddoccons varchar(1),
    nrodoccons varchar(12),
    consignatario varchar(60),
    endoso varchar(60),
    fecha_endoso DATE,
    nroActaEmis double precision,
    textacta varchar(85),
    saldo double precision,
    saldo_frac double precision,
    estado integer,
    depo_origen integer,
    ano_mov_ref integer,
    usuario integer,
    linea_padre double precision,
    numerado varchar(1),
    tr_anp varchar(1),
    numerado_anp varchar(1),
    fecha DATE,
    ingterr DATE,
    ubicacion varchar(20),
    ot double precision,
    id_operacion varchar(50),
    agente varchar(4),
    bultos_oper double precision,
    kilos_oper double precision,
    activo integer,
    desglose varchar(1),
    cliente varchar(30),
    ClienteFactMens varchar(200),
    facturada integer,
    tarifa integer,
    cif double precision,
    area double precision,
    volumen double precision,
    revision integer,
    prendado integer,
    obs_prenda varchar(250),
    emp_prenda varchar(80),
    endosos integer,
    consolidado integer,
    acta integer,
    bruto_acta double precision,
    bultos_acta double precision,
    tipo_bultos_acta varchar(20),
    Primer_Fecha_Facturacion DATE,
    fecha_ini_act DATE,
    carpeta integer,
    Origen integer,
    onu varchar(20),
    amparo integer,
    condicion integer,
    observaciones varchar(500),
    habilitado integer,
    env_conten integer,
    motivo_acta varchar(200),
    imagen varchar(255),
    rutusuariozf varchar(20),
    autoconsumible integer,
    TipoCarga integer,
    propietario integer,
    primary key (movimiento, ano_mov)
) ENGINE=InnoDB;

-- Exits of a movement (read by the balance).
create table CARGA010 (
    movimiento integer,
    ano_mov_ent integer,
    salida double precision,
    cantidad double precision,
    activa integer
) ENGINE=InnoDB;

-- Further quantities that left a movement (read by the balance).
create table CARGA012 (
    entrada integer,
    ano_ent integer,
    cantidad double precision,
    activo integer
) ENGINE=InnoDB;

-- Scanned images of a movement, in list order.
create table CARGA103 (
    movimiento integer not null,
    ano integer not null,
    orden integer not null,
    nombre varchar(200),
    camino varchar(255),
    primary key (movimiento, ano, orden)
) ENGINE=InnoDB;

-- The office's configuration: a single row.
create table CARGA005 (
    ruc varchar(20),
    mail_dna varchar(200),
    lugar varchar(20),
    usar_firmador_externo integer,
    Id_firmador_externo integer,
    Addr_firmador_externo varchar(200),
    UserDna varchar(100),
    PassDna varchar(100),
    deposito varchar(4)
) ENGINE=InnoDB;

-- Consignees (clients).
create table DUA00004 (
    cod integer not null primary key,
    codext varchar(20),
    tipo integer,
    codigo varchar(20),
    nombre varchar(200),
    dire varchar(200),
    desglose integer,
    ciudad varchar(100),
    pais integer,
    cod_post varchar(30),
    telefonos varchar(100),
    fax varchar(50),
    mail varchar(200),
    contactos varchar(200),
    razon varchar(200),
    actividad integer,
    ListaCred integer,
    ListaNegra integer,
    debito integer,
    categoria integer,
    HabLstNegra integer,
    Id_oblig integer,
    ctacte varchar(50),
    caja_ahorro varchar(50),
    identificadorBanco varchar(50),
    nivel integer
) ENGINE=InnoDB;

-- Side data of a consignee, keyed by its internal key (cliente = DUA00004.cod).
create table CARGA098 (
    cliente integer,
    momento varchar(1),
    orden integer,
    campo varchar(100),
    tipo integer
) ENGINE=InnoDB;

create table CARGA120 (
    cliente integer,
    orden integer,
    nombre varchar(100),
    codebar varchar(100),
    obliga integer
) ENGINE=InnoDB;

-- Column order matters: rows are inserted without a column list.
create table CLIENTESADENDAS (
    idCliente integer,
    orden integer,
    texto varchar(255)
) ENGINE=InnoDB;

-- Side data of a consignee, keyed by its name (cliente = DUA00004.nombre).
create table CARGA069 (
    cliente varchar(200),
    ejecutivo integer
) ENGINE=InnoDB;

create table CARGA070 (
    cliente varchar(200),
    evento integer,
    tipo integer
) ENGINE=InnoDB;

create table CARGA061 (
    cliente varchar(200)
) ENGINE=InnoDB;

create table CARGA063A (
    cliente varchar(200)
) ENGINE=InnoDB;

-- Further tables of the suite that hold a consignee's name (rewritten by a rename).
create table C0000017 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table C0000018 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table C0000025 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table C0000040 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table C0000050 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table CARGA034 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table CARGA042 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table CARGA046 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table CARGA060 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table CARGA062 (
    Cliente varchar(200)
) ENGINE=InnoDB;

create table CARGA078 (
    Cliente varchar(200)
) ENGINE=InnoDB;

-- Invoices of the warehouse suite (credit and black lists).
create table C1000014 (
    Cliente varchar(200),
    Tipo integer,
    codigo integer,
    Anulada integer,
    Fecha DATE,
    saldo double precision
) ENGINE=InnoDB;
