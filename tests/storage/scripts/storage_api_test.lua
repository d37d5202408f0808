-- The Lua-facing API of local storage, run by the script runner: a keyed database with tables made
-- and synced from column lists, parameterised statements in transactions, query results, stale
-- handles of pooled objects, the string dictionary and the two codecs.
local H = SQLiteHelper

local function raises(fn, text)
  local ok, message = pcall(fn)
  assert(not ok, "expected an error containing: " .. text)
  assert(message:find(text, 1, true), message)
end

-- Opening and defining tables.
local db = H.SQLiteDatabase.Create("lua.db")
assert(db.fileSize == 0, "no file before the first open")
assert(db:Open() and db:IsOpen())
assert(db.DatabasePath:sub(-6) == "lua.db")
local columns = { H.ColumnInfo("id", "INTEGER", true), H.ColumnInfo("name", "TEXT", false) }
assert(db:CreateTable("players", columns))
columns[#columns + 1] = H.ColumnInfo("coins", "INTEGER", false)
assert(columns[3].Name == "coins" and columns[3].PrimaryKey == false)
assert(db:SyncTable("players", columns), "a new column is added")
assert(not db:SyncTable("players", { H.ColumnInfo("id", "TEXT", true) }), "a changed type is refused")

-- Parameterised statements queued for one transaction.
for id, name in ipairs({ "Ada", "Bo's", "Cy" }) do
  local insert = db:CreateCommand("INSERT INTO players (id, name, coins) VALUES (@id, @name, @coins)")
  insert:BindInt32Parameter("@id", id)
  insert:BindTextParameter("@name", name)
  insert:BindInt64Parameter("@coins", id * 1000000000000)
  db:QueueCommand(insert)
end
assert(db:NeedTransaction())
assert(db:Transaction() == 0)
assert(not db:NeedTransaction())

-- Results: the whole table, then a parameterised query through the facade.
local all = db:Query("SELECT id, name, coins FROM players ORDER BY id")
assert(all.Error == 0 and all.Rows == 3, all.Error)
assert(all.Names[1] == "id" and all.Names[3] == "coins")
assert(all:GetData(1, 1) == "Bo's", all:GetData(1, 1))
assert(all:GetData(2, 2) == 3000000000000 and math.type(all:GetData(2, 2)) == "integer")
assert(all.Data[4] == 2 and #all.Data == 9)
all:Release()

-- NULL values keep their places: the rows stay dense, NULL is the null marker.
local json = require "rapidjson"
local gaps = db:Query("SELECT id, NULL AS nothing, name FROM players ORDER BY id")
assert(gaps.Rows == 3 and #gaps.Names == 3 and #gaps.Data == 9, #gaps.Data)
for row = 0, 2 do
  local nothing = gaps.Data[row * 3 + 2]
  assert(nothing == json.null and IsNull(nothing), tostring(nothing))
  assert(gaps.Data[row * 3 + 1] == row + 1 and gaps.Data[row * 3 + 3] == gaps:GetData(row, 2))
end
assert(gaps:GetData(0, 1) == nil, "one value alone is nil")
gaps:Release()
raises(function() return all.Rows end, "Failed to use the QueryData: it was released.")

local byName = db:CreateCommand("SELECT id FROM players WHERE name = @name")
byName:BindTextParameter("@name", "Bo's")
local found = db:Query(byName)
assert(found.Rows == 1 and found:GetData(0, 0) == 2)
found:Release()
raises(function() byName:BindInt32Parameter("@x", 1) end, "Failed to use the SQLiteCommand: it was released.")

-- A transaction that fails half-way leaves none of its rows.
for _, id in ipairs({ 10, 1, 11 }) do
  local insert = db:CreateCommand("INSERT INTO players (id, name) VALUES (@id, 'late')")
  insert:BindInt32Parameter("@id", id)
  db:QueueCommand(insert)
end
assert(db:Transaction() == 1, "the duplicate key is a constraint failure")
local count = db:CreateCommand("SELECT count(*) FROM players")
assert(count:ExecuteScalar() == 3)
local none = db:CreateCommand("SELECT name FROM players WHERE id = 99")
assert(none:ExecuteScalar() == nil)

-- Parameter objects with their fields, and values of every kind.
assert(db:Execute("CREATE TABLE kinds (a, b, c, d, e, f)") == 0)
local insert = db:CreateCommand("INSERT INTO kinds VALUES (@a, @b, @c, @d, @e, @f)")
local real = H.SQLiteRealParameter.Create("@e", 0)
real.Value = 2.5
assert(real.Name == "@e" and real.Value == 2.5)
insert:BindParameter(H.SQLiteNullParameter.Create("@a"))
insert:BindParameter(H.SQLiteInt32Parameter.Create("@b", -7))
insert:BindParameter(H.SQLiteTextParameter.Create("@c", nil))
insert:BindParameter(H.SQLiteBlobParameter.Create("@d", "\0\1\255"))
insert:BindParameter(real)
insert:BindTextParameter("@f", "text")
assert(db:Execute(insert) == 0)
raises(function() return real.Value end, "Failed to use the SQLiteRealParameter: it was released.")
local kinds = db:Query("SELECT a, b, c, d, e, f FROM kinds")
assert(kinds:GetData(0, 0) == nil and kinds:GetData(0, 1) == -7 and kinds:GetData(0, 2) == nil)
assert(kinds:GetData(0, 3) == "\0\1\255" and kinds:GetData(0, 4) == 2.5 and kinds:GetData(0, 5) == "text")
kinds:Release()

-- Failures come back as result classes; a command's own execution raises.
assert(db:Execute("INSERT INTO nowhere VALUES (1)") == 3)
local failed = db:Query("SELECT * FROM nowhere")
assert(failed.Error == 3 and failed.Rows == 0)
failed:Release()
local broken = db:CreateCommand("SELEKT 1")
raises(function() broken:ExecuteNonQuery() end, "syntax error")

db:Close()
assert(not db:IsOpen() and db.fileSize > 0)
assert(db:Open())
local again = db:CreateCommand("SELECT count(*) FROM players")
assert(again:ExecuteScalar() == 3, "rows survive a reopen")
db:Delete()
assert(db.fileSize == 0)

-- The string dictionary.
local dict = SimpleStringDict.Create("settings.bin")
assert(dict:IsEmpty() and dict.formatVersion == SimpleStringDict.DATA_FORMAT_VERSION)
dict:Set("music", "on")
dict:Set("ключ", "значение")
assert(dict:Serialize())
local reloaded = SimpleStringDict.Create("settings.bin")
assert(reloaded:Get("music") == "on" and reloaded:HasKey("ключ") and reloaded:Get("missing") == "")
assert(reloaded:GetDataDict()["ключ"] == "значение")
local copy = SimpleStringDict.Create("copy.bin")
copy:FromJson(reloaded:ToJson())
assert(copy:Get("music") == "on")
reloaded:Remove("music")
assert(not SimpleStringDict.Create("settings.bin"):HasKey("music"), "Remove writes the file")

-- The codecs.
for _, value in ipairs({ 0, 1, -1, 2147483647, -2147483648, 123456789 }) do
  local code = Base32.Encode(value, false)
  assert(#code == 7 and Base32.Decode(code) == value, code)
  assert(Base32.Decode(Base32.Encode(value, true)) == value)
end
assert(Base32.Decode("") == 0)
local symbols = "\0\0\0\0\0\0\0\0"
local written, encoded = Base32.Encode("fooba", 0, 5, symbols, 0)
assert(written == 8 and #encoded == 8)
local ok, mapped = Base32.MapAlphabet(encoded, 0, 8)
assert(ok and mapped:match("^[A-Z0-9]+$"), mapped)
local unmappedOk, unmapped = Base32.UnmapAlphabet(mapped, 0, 8)
assert(unmappedOk and unmapped == encoded)
local decodedCount, decoded = Base32.Decode(unmapped, 0, 8, "\0\0\0\0\0", 0)
assert(decodedCount == 5 and decoded == "fooba")
assert(Base32.GetEncode32Length(4) == 7 and Base32.GetDecode32Length(7) == 4)

local long = "1234567890 coins and a text longer than the sixteen key characters"
assert(CurrencyCrypt.Decrypt(CurrencyCrypt.Encrypt(long)) == long)
assert(CurrencyCrypt.Encrypt(long) ~= long)
assert(CurrencyCrypt.Encrypt(nil) == "" and CurrencyCrypt.Encrypt() == "", "no text scrambles to the empty text")
assert(CurrencyCrypt.Decrypt(nil) == "")

Harbor.Exit(0)
