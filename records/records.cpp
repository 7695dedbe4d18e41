// Placeholder translation unit; the record modules are added beside it.
