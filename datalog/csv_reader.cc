// Placeholder until the CSV reader lands.
