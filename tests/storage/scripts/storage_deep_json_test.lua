-- JSON text from a script nested deeper than any real document: refused with a log line, and a
-- text within the bound still loads.
local dict = SimpleStringDict.Create("deep.bin")
dict:FromJson('{"kept": "yes"}')
assert(dict:Get("kept") == "yes")
for _, text in ipairs({ string.rep("[", 1000000), '{"a": ' .. string.rep("[", 1000000) .. "}", string.rep('{"a":', 200000) }) do
  dict:FromJson(text)
  assert(dict:IsEmpty(), "a refused text leaves the dictionary empty")
end
dict:FromJson('{"flat": "again"}')
assert(dict:Get("flat") == "again")
Harbor.Exit(0)
