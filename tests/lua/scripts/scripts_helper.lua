-- A module beside the test scripts, found by the runner's loader.
return { twice = function(x) return 2 * x end }
