// Linked with every object of poldix_core and nothing beyond what poldix_core itself links:
// the build fails here when a core source calls into Qt Widgets or Gui.
int main()
{
    return 0;
}
