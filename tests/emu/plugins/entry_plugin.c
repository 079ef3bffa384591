/* Libraries of the other interface kinds for the binding tests: each entry
 * answers what its caller put into the record it is given (an int). */
int PIPE_Interface(void* record, int word, void* list) {
  (void)list;
  *(int*)record += 1; /* the decoder writes into its record */
  return word;
}

int APU_Interface(void* table, void* record) {
  (void)table;
  return *(const int*)record;
}
