/* An example program for a first session with kvnview on the built-in
 * NIOS II simulator: a loop over an array of structs, a recursive call and
 * a division (which -O0 leaves to libgcc's __divsi3).  Step it with the
 * toolbar's step button or F-keys and watch the variables change. */

struct point {
  int x;
  int y;
};

struct point points[5];
int results[5];
volatile int rounds;

/* n! by recursion. */
int fact(int n) {
  if (n <= 1) return 1;
  return n * fact(n - 1);
}

/* The mean of the first n values, by a division. */
int mean(const int* values, int n) {
  int sum = 0;
  int i;
  for (i = 0; i < n; i++) sum += values[i];
  return sum / n;
}

int main(void) {
  int i;
  int average;
  for (;;) {
    for (i = 0; i < 5; i++) {
      points[i].x = i;
      points[i].y = fact(i + 1);
      results[i] = points[i].y - points[i].x;
    }
    average = mean(results, 5);
    rounds = rounds + average / 10;
  }
  return 0;
}
