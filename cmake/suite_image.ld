/* The data image of a program file of the suite lies before the rest of its writable data,
   so that its place stays within reach of the header's 16-bit paragraph number however much
   data a checking build (sanitizers) adds. Inserted into the linker's default script. */
SECTIONS
{
  suite_image : { KEEP(*(suite_image)) }
}
INSERT BEFORE .data;
