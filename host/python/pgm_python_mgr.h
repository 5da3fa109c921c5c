#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_export.h"

// The host's script service: database statements and the root keys of ZEK key files.
class HOST_EXPORT PGM_PYTHON_MGR {
public:
    // Runs one statement on the certificate table. The request is the script folder, the six database
    // connection texts and then the statement itself or the path of an ".sql" file that holds it,
    // either in the bound form of pgm/h/ruroze_sql_request.h or plain. This host keeps the table in
    // an SQLite file: the "host" setting "cert_database", by default "cert_table.db" in the script
    // folder, made with its table (uid the primary key) on first use and readable by its owner only.
    //
    // ok is false, and the response empty, when the request is malformed, the SQL file cannot be
    // read or the database cannot be opened. Otherwise the response is "-1" when the statement fails
    // (it does not compile, holds more than one statement, has the wrong number of parameters or
    // breaks a constraint), empty when it gives no rows, and for rows a line of the column names and a
    // line a row, the values separated by tabs and the lines by line ends.
    static std::string execute_mysql(const std::vector<std::string>& request, bool& ok);

    // The AES root key of a ZEK file under password, unwrapped as the file's format says, in a new
    // array (freed by the caller with array delete) of size bytes. Null and size 0 when the file
    // cannot be read, is not a ZEK file, or, for a file with a challenge, the password is wrong.
    // The file is only read: its use counter stays as it is.
    static unsigned char* get_zek_root_key(const std::string& zek_file, unsigned int& size,
                                           const std::string& password);
};
