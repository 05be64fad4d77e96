// The desktop shell library must not be empty while src/shell/ is being built up.
