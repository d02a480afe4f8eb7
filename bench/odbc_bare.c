/* The plainest ODBC reader: connects to a data source, then runs the statements of a file
 * (separated by NUL bytes) a number of times, reading every column of every row as text
 * through SQLGetData. Prints the milliseconds of the runs, connection left out.
 * Usage: odbc_bare DSN UID PWD FILE [RUNS] */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 5)
        return 2;
    FILE* f = fopen(argv[4], "rb");
    if (!f)
        return 2;
    static char text[1 << 22];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    const int runs = argc > 5 ? atoi(argv[5]) : 1;

    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    char conn[512];
    snprintf(conn, sizeof conn, "DSN=%s;UID=%s;PWD=%s", argv[1], argv[2], argv[3]);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)conn, SQL_NTS, NULL, 0, NULL,
                                        SQL_DRIVER_NOPROMPT))) {
        fprintf(stderr, "no connection\n");
        return 1;
    }
    long cells = 0;
    const double start = now_ms();
    for (int r = 0; r < runs; ++r) {
        for (const char* s = text; s < text + n; s += strlen(s) + 1) {
            if (!*s)
                continue;
            SQLHSTMT st;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
            if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)s, SQL_NTS))) {
                fprintf(stderr, "failed: %s\n", s);
                return 1;
            }
            SQLSMALLINT cols = 0;
            SQLNumResultCols(st, &cols);
            while (SQL_SUCCEEDED(SQLFetch(st))) {
                for (SQLUSMALLINT c = 1; c <= cols; ++c) {
                    char buf[4096];
                    SQLLEN ind;
                    SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
                    ++cells;
                }
            }
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    }
    const double elapsed = now_ms() - start;
    printf("%.4f %ld\n", elapsed / runs, cells / (runs > 0 ? runs : 1));
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
