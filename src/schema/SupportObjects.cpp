/*
 * Creates helper objects on SQL Server from the creation texts kept here: a function for pinyin
 * initials in the component's own database, and four backup and restore objects in master. Both
 * installers leave Access and missing connections alone, then hand each text to CreateWhenMissing,
 * which looks the name up and runs the text only if nothing has that name. For master, a second
 * connection is opened from a changed copy of the component's connection string. Objects that
 * exist are never replaced, so an edited text does not reach a server that already has the object.
 */
#include "schema/SupportObjects.h"

#include "db/ConnectionString.h"
#include "db/Query.h"
#include "framework/Veltrane.h"
#include "text/Encoding.h"

namespace vt::schema {
namespace {

// Creation texts are kept with "\n" here and sent with CR LF between lines, as the server stores them.
std::string Crlf(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // Puts a CR before each LF, so "a\nb" becomes "a\r\nb". The constants must therefore hold bare
    // LF, as a CR already present would be doubled.
    if (*p == '\n') out += '\r';
    out += *p;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The initial of a character is the first letter, A to Z, whose boundary (the last character taking it)
// sorts at or after it in Chinese pinyin order; I, U and V begin no syllable. A character after every
// boundary keeps itself, so that one rare character does not turn the whole result null.
const char kTopyShort[] = R"SQL(CREATE function [dbo].[VT_TOPY_SHORT](@str nvarchar(4000))
returns nvarchar(4000)
as
begin
  declare @word nchar(1), @PY nvarchar(4000)
  set @PY = N''
  set @str = rtrim(@str)
  while len(@str) > 0
  begin
    if len(@str) >= 2
    begin
      if left(@str, 2) = N'重庆' begin set @PY = @PY + N'CQ' set @str = substring(@str, 3, 4000) end
      if left(@str, 2) = N'西藏' begin set @PY = @PY + N'XZ' set @str = substring(@str, 3, 4000) end
      if left(@str, 2) = N'藏族' begin set @PY = @PY + N'ZZ' set @str = substring(@str, 3, 4000) end
    end
    if len(@str) > 0
    begin
      set @word = left(@str, 1)
      set @PY = @PY + case when unicode(@word) between 19968 and 19968 + 20901
        then isnull((select top 1 PY from (
          select N'A' as PY, N'驁' as word
          union all select N'B', N'簿'
          union all select N'C', N'錯'
          union all select N'D', N'鵽'
          union all select N'E', N'樲'
          union all select N'F', N'鰒'
          union all select N'G', N'腂'
          union all select N'H', N'夻'
          union all select N'J', N'攈'
          union all select N'K', N'穒'
          union all select N'L', N'鱳'
          union all select N'M', N'旀'
          union all select N'N', N'桛'
          union all select N'O', N'漚'
          union all select N'P', N'曝'
          union all select N'Q', N'囕'
          union all select N'R', N'鶸'
          union all select N'S', N'蜶'
          union all select N'T', N'籜'
          union all select N'W', N'鶩'
          union all select N'X', N'鑂'
          union all select N'Y', N'韻'
          union all select N'Z', N'咗'
        ) as T where word >= @word collate Chinese_PRC_CS_AS_KS_WS order by PY asc), @word)
        else @word end
      set @str = substring(@str, 2, 4000)
    end
  end
  return @PY
end)SQL";

// Database names enter dynamic statements through QUOTENAME, file names as literals with the quote doubled.
const char kBackupCmd[] = R"SQL(CREATE PROCEDURE [dbo].[VT_BACKUP_CMD]
  @databaseName sysname,
  @backupPath nvarchar(1000)
AS
BEGIN
  SET NOCOUNT ON
  DECLARE @sql nvarchar(4000)
  SET @sql = N'BACKUP DATABASE ' + QUOTENAME(@databaseName) + N' TO DISK = N'''
    + REPLACE(@backupPath, N'''', N'''''') + N''''
  EXEC sp_executesql @sql
END)SQL";

// For a null name: the folder two levels above master's data file (its own folder has a four-letter
// name such as Data) with BACKUP appended; otherwise the folder of the database's data file, or of
// master's when no database has that name, with its trailing backslash.
const char kGetDbPath[] = R"SQL(CREATE FUNCTION [dbo].[VT_GetDbPath](@dbname sysname)
RETURNS nvarchar(260)
AS
BEGIN
  DECLARE @re nvarchar(260)
  IF @dbname IS NULL OR DB_ID(@dbname) IS NULL
    SELECT @re = RTRIM(filename) FROM master.dbo.sysdatabases WHERE name = N'master'
  ELSE
    SELECT @re = RTRIM(filename) FROM master.dbo.sysdatabases WHERE name = @dbname
  IF @dbname IS NULL
    SET @re = REVERSE(SUBSTRING(REVERSE(@re), CHARINDEX(N'\', REVERSE(@re)) + 5, 260)) + N'BACKUP'
  ELSE
    SET @re = REVERSE(SUBSTRING(REVERSE(@re), CHARINDEX(N'\', REVERSE(@re)), 260))
  RETURN @re
END)SQL";

// The backup's file list has the columns of RESTORE FILELISTONLY on SQL Server 2016 and later.
const char kRestoreDb[] = R"SQL(CREATE PROCEDURE [dbo].[VT_RestoreDb]
  @bkfile nvarchar(1000),
  @dbname sysname = '',
  @dbpath nvarchar(260) = '',
  @retype nvarchar(10) = 'DB',
  @filenumber int = 1,
  @overexist bit = 1,
  @killuser bit = 1
AS
BEGIN
  SET NOCOUNT ON
  DECLARE @sql nvarchar(4000), @file nvarchar(1000)
  IF ISNULL(@dbname, N'') = N''
  BEGIN
    SET @dbname = RIGHT(@bkfile, CHARINDEX(N'\', REVERSE(@bkfile) + N'\') - 1)
    IF CHARINDEX(N'.', @dbname) > 0
      SET @dbname = LEFT(@dbname, LEN(@dbname) - CHARINDEX(N'.', REVERSE(@dbname)))
  END
  IF ISNULL(@dbpath, N'') = N'' SET @dbpath = dbo.VT_GetDbPath(N'')
  SET @file = N'N''' + REPLACE(@bkfile, N'''', N'''''') + N''''
  SET @sql = CASE WHEN @retype = N'LOG' THEN N'RESTORE LOG ' ELSE N'RESTORE DATABASE ' END
    + QUOTENAME(@dbname) + N' FROM DISK = ' + @file + N' WITH FILE = ' + CAST(@filenumber AS nvarchar(10))
    + CASE WHEN @overexist = 1 AND @retype IN (N'DB', N'DBNOR') THEN N', REPLACE' ELSE N'' END
    + CASE WHEN @retype = N'DBNOR' THEN N', NORECOVERY' ELSE N', RECOVERY' END
  PRINT @sql
  IF @retype IN (N'DB', N'DBNOR')
  BEGIN
    CREATE TABLE #files (LogicalName nvarchar(128), PhysicalName nvarchar(260), Type char(1),
      FileGroupName nvarchar(128), Size numeric(20, 0), MaxSize numeric(20, 0), FileId bigint,
      CreateLSN numeric(25, 0), DropLSN numeric(25, 0), UniqueId uniqueidentifier,
      ReadOnlyLSN numeric(25, 0), ReadWriteLSN numeric(25, 0), BackupSizeInBytes bigint,
      SourceBlockSize int, FileGroupId int, LogGroupGUID uniqueidentifier,
      DifferentialBaseLSN numeric(25, 0), DifferentialBaseGUID uniqueidentifier, IsReadOnly bit,
      IsPresent bit, TDEThumbprint varbinary(32), SnapshotUrl nvarchar(360))
    INSERT INTO #files EXEC (N'RESTORE FILELISTONLY FROM DISK = ' + @file)
    DECLARE @lname nvarchar(128), @ltype char(1), @i int
    SET @i = 0
    DECLARE tb CURSOR LOCAL FOR SELECT LogicalName, Type FROM #files ORDER BY FileId
    OPEN tb
    FETCH NEXT FROM tb INTO @lname, @ltype
    WHILE @@FETCH_STATUS = 0
    BEGIN
      SET @sql = @sql + N', MOVE N''' + REPLACE(@lname, N'''', N'''''') + N''' TO N'''
        + REPLACE(@dbpath + @dbname + CAST(@i AS nvarchar(10))
          + CASE WHEN @ltype = 'D' THEN N'.mdf' ELSE N'.ldf' END, N'''', N'''''') + N''''
      SET @i = @i + 1
      FETCH NEXT FROM tb INTO @lname, @ltype
    END
    CLOSE tb
    DEALLOCATE tb
    DROP TABLE #files
  END
  IF @overexist = 1 AND @killuser = 1
  BEGIN
    DECLARE @spid int, @kill nvarchar(50)
    DECLARE ku CURSOR LOCAL FOR
      SELECT spid FROM master.dbo.sysprocesses WHERE dbid = DB_ID(@dbname) AND spid <> @@SPID
    OPEN ku
    FETCH NEXT FROM ku INTO @spid
    WHILE @@FETCH_STATUS = 0
    BEGIN
      SET @kill = N'KILL ' + CAST(@spid AS nvarchar(10))
      EXEC (@kill)
      FETCH NEXT FROM ku INTO @spid
    END
    CLOSE ku
    DEALLOCATE ku
  END
  EXEC (@sql)
END)SQL";

// Restores over an existing database. It prints a message and stops when the database is unknown
// or the server cannot see the backup file. Otherwise it ends the other sessions in the database,
// waits a second, and reads the logical file names from the backup for the MOVE clauses. Only the
// first data file and the first log file are moved. Without given paths they go beside master's
// data file, for example as Sales_Data.mdf and Sales_Log.ldf for Sales. WITH ENCRYPTION keeps the
// server from showing the procedure's text, so changes have to start from this constant.
const char kRestoreCmd[] = R"SQL(CREATE PROCEDURE [dbo].[VT_RESTORE_CMD]
  @DatabaseName varchar(50),
  @BackupFile varchar(255),
  @NewDataFilePath varchar(255) = null,
  @NewLogFilePath varchar(255) = null
WITH ENCRYPTION
AS
BEGIN
  SET NOCOUNT ON
  IF DB_ID(@DatabaseName) IS NULL
  BEGIN
    PRINT N'没有找到数据库 ' + @DatabaseName + N',请输入有效的数据库名称'
    RETURN
  END
  DECLARE @exist int
  EXEC master.dbo.xp_fileexist @BackupFile, @exist OUTPUT
  IF ISNULL(@exist, 0) = 0
  BEGIN
    PRINT N'备份文件 ' + @BackupFile + N' 不存在,无法恢复数据库'
    RETURN
  END
  DECLARE @spid int, @kill nvarchar(50)
  DECLARE ku CURSOR LOCAL FOR
    SELECT spid FROM master.dbo.sysprocesses WHERE dbid = DB_ID(@DatabaseName) AND spid <> @@SPID
  OPEN ku
  FETCH NEXT FROM ku INTO @spid
  WHILE @@FETCH_STATUS = 0
  BEGIN
    SET @kill = N'KILL ' + CAST(@spid AS nvarchar(10))
    EXEC (@kill)
    FETCH NEXT FROM ku INTO @spid
  END
  CLOSE ku
  DEALLOCATE ku
  WAITFOR DELAY '00:00:01'
  DECLARE @file nvarchar(600), @dataName nvarchar(128), @logName nvarchar(128), @dir nvarchar(260), @sql nvarchar(4000)
  SET @file = N'N''' + REPLACE(@BackupFile, N'''', N'''''') + N''''
  CREATE TABLE #files (LogicalName nvarchar(128), PhysicalName nvarchar(260), Type char(1),
    FileGroupName nvarchar(128), Size numeric(20, 0), MaxSize numeric(20, 0), FileId bigint,
    CreateLSN numeric(25, 0), DropLSN numeric(25, 0), UniqueId uniqueidentifier,
    ReadOnlyLSN numeric(25, 0), ReadWriteLSN numeric(25, 0), BackupSizeInBytes bigint,
    SourceBlockSize int, FileGroupId int, LogGroupGUID uniqueidentifier,
    DifferentialBaseLSN numeric(25, 0), DifferentialBaseGUID uniqueidentifier, IsReadOnly bit,
    IsPresent bit, TDEThumbprint varbinary(32), SnapshotUrl nvarchar(360))
  INSERT INTO #files EXEC (N'RESTORE FILELISTONLY FROM DISK = ' + @file)
  SELECT TOP 1 @dataName = LogicalName FROM #files WHERE Type = 'D' ORDER BY FileId
  SELECT TOP 1 @logName = LogicalName FROM #files WHERE Type = 'L' ORDER BY FileId
  DROP TABLE #files
  SELECT @dir = RTRIM(filename) FROM master.dbo.sysdatabases WHERE name = N'master'
  SET @dir = REVERSE(SUBSTRING(REVERSE(@dir), CHARINDEX(N'\', REVERSE(@dir)), 260))
  IF @NewDataFilePath IS NULL SET @NewDataFilePath = @dir + @DatabaseName + '_Data.mdf'
  IF @NewLogFilePath IS NULL SET @NewLogFilePath = @dir + @DatabaseName + '_Log.ldf'
  SET @sql = N'RESTORE DATABASE ' + QUOTENAME(@DatabaseName) + N' FROM DISK = ' + @file
    + N' WITH FILE = 1, NOUNLOAD, STATS = 10, RECOVERY, REPLACE, MOVE N'''
    + REPLACE(@dataName, N'''', N'''''') + N''' TO N''' + REPLACE(@NewDataFilePath, N'''', N'''''')
    + N''', MOVE N''' + REPLACE(@logName, N'''', N'''''') + N''' TO N'''
    + REPLACE(@NewLogFilePath, N'''', N'''''') + N''''
  EXEC (@sql)
END)SQL";

// The date quote stands in for the dialect: "#" means Access, and anything else is treated as SQL
// Server by the installers.
bool IsAccessDialect(const framework::TVeltrane& component) { return component.SysDateQuote() == "#"; }

// Creates the object when it is missing; a failing creation is let go.
bool CreateWhenMissing(framework::TVeltrane& component, db::Connection& connection, const std::string& name,
                       const std::string& text) {
  // Returning false here and after a failed creation looks the same to the caller; only true says
  // that this call created the object. An exception from the lookup is not caught.
  if (SqlServerObjectExists(connection, name)) return false;
  std::string error;
  // The connection is passed explicitly so that the statement can run in master instead of on the
  // component's own connection. Each text is sent alone, because SQL Server requires CREATE
  // PROCEDURE and CREATE FUNCTION to come first in their batch.
  component.ExecSql(text, true, error, &connection);
  return error.empty();
}

}  // namespace

// Looks in the database that the connection currently uses. The type of the object is not tested,
// so a table with the same name also counts as present.
bool SqlServerObjectExists(db::Connection& connection, const std::string& name) {
  db::Query q(connection);
  // OBJECT_ID gives null for an unknown name, and a comparison with null matches no row, so the
  // count is 0. The name goes in as a quoted literal.
  q.SetSql("SELECT COUNT(*) AS NUM FROM sysobjects WHERE (ID = OBJECT_ID(" +
           framework::TVeltrane::QuotedLiteral(name, "'") + "))");
  q.Open();
  // No row or a null count is read as "does not exist", which makes the caller try the creation.
  return !q.Eof() && !q.FieldAt(0).IsNull() && q.FieldAt(0).AsInteger() != 0;
}

const std::string& TopyShortFunctionText() {
  // Converted on the first call and kept until the program ends, so the returned reference stays
  // valid. The function copies characters outside its Chinese range unchanged and tests the listed
  // two-character words first: "A1重庆" gives "A1CQ".
  static const std::string text = Crlf(kTopyShort);
  return text;
}

// The creation texts are listed in the order in which the installer works through them.
// VT_GetDbPath stands before VT_RestoreDb, which calls it when no path is given.
const std::vector<SupportObject>& BackupRestoreObjects() {
  // The strings are declared ahead of `objects`, so they are built before it and destroyed after
  // it. In VT_RestoreDb an empty database name is taken from the backup file:
  // D:\bak\Sales.2020.bak loses its folder and the part after the last point, leaving Sales.2020.
  // Its files are then numbered from 0, as in Sales.20200.mdf and Sales.20201.ldf.
  static const std::string backup = Crlf(kBackupCmd), path = Crlf(kGetDbPath), restore = Crlf(kRestoreDb),
                           restoreCmd = Crlf(kRestoreCmd);
  // Each name must equal the one in its CREATE text, because the lookup uses the name and the
  // creation uses the text. If they differed, the object would never be found, and each later run
  // would try to create it again. As an example of VT_GetDbPath, with master in
  // C:\SQL\Data\master.mdf a null name gives C:\SQL\BACKUP, and the name master gives
  // C:\SQL\Data\.
  static const std::vector<SupportObject> objects = {{"VT_BACKUP_CMD", backup},
                                                     {"VT_GetDbPath", path},
                                                     {"VT_RestoreDb", restore},
                                                     {"VT_RESTORE_CMD", restoreCmd}};
  return objects;
}

// True only when this call created the function. No connection, an Access database, an existing
// function and a failed creation all give false.
bool InstallTopyShortFunction(framework::TVeltrane& component) {
  db::Connection* connection = component.Sys_AdoConnection();
  // The null test has to stay ahead of the call below, which dereferences the pointer.
  if (connection == nullptr || IsAccessDialect(component)) return false;
  return CreateWhenMissing(component, *connection, "VT_TOPY_SHORT", TopyShortFunctionText());
}

// Returns the names created by this call, in list order. An empty result is not an error report:
// it also covers the cases where nothing was attempted.
std::vector<std::string> InstallBackupRestoreProcedures(framework::TVeltrane& component) {
  std::vector<std::string> created;
  db::Connection* connection = component.Sys_AdoConnection();
  // The database name is only tested for being empty. It takes no part in the connection string,
  // whose catalog is replaced whatever it was.
  if (component.DatabaseName.empty() || IsAccessDialect(component) || connection == nullptr) return created;
  // Only the catalog changes: a server, user or password that happens to hold the database's name stays.
  std::unique_ptr<db::Connection> master;
  try {
    // Parsing the string into keys allows one value to be changed by itself. With Initial
    // Catalog=Sales;User ID=Sales, only the catalog becomes master.
    db::ConnectionString cs = db::ConnectionString::Parse(connection->ConnectionString());
    bool catalog = false;
    // Both keys can name the database. Each one that is present is changed, so that neither still
    // points at the working database.
    for (const char* key : {"Initial Catalog", "Database"}) {
      if (!cs.Get(key)) continue;
      cs.Set(key, "master");
      catalog = true;
    }
    // With neither key in the string, the server would open the login's default database, and the
    // objects could be created there instead of in master.
    if (!catalog) cs.Set("Initial Catalog", "master");
    // A second connection is used so that the component's own stays on its database. The pointer
    // owns it and releases it on every way out.
    master = connection->Sibling(cs.ToText());
    master->Open();
  } catch (const std::exception&) {
    // A string that cannot be parsed or a refused login to master ends quietly with an empty list.
    // The loop below lies outside this try, so an exception from a lookup there reaches the
    // caller.
    return created;
  }
  // Each object is handled by itself: when one creation fails, its name is left out and the next
  // one is still tried.
  for (const SupportObject& o : BackupRestoreObjects())
    if (CreateWhenMissing(component, *master, o.name, o.text)) created.push_back(o.name);
  master->Close();
  return created;
}

}  // namespace vt::schema
