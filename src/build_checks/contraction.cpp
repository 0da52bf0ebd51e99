// Build check: a file with a multiply and an add, compiled with the flag
// that keeps them two roundings.
double fused(double a, double b, double c)
{
    return a * b + c;
}

int main()
{
    return fused(1.0, 2.0, 3.0) == 5.0 ? 0 : 1;
}
