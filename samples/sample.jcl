//SAMPLE   JOB (ACCT),'SAMPLE JOB',MSGLEVEL=(1,1)
//* An IEFBR14 step makes a temporary data set and passes it on.
//CREATE   EXEC PGM=IEFBR14
//WORK     DD DSN=&&WORK,DISP=(NEW,PASS)
//* A program with PARM: console lines and return code 4.
//GREET    EXEC PGM=SAMPHELO,PARM='HELLO FROM THE SAMPLE JOB'
//WORK     DD DSN=&&WORK,DISP=(OLD,PASS)
//* Not run: COND=(4,LE) is true after return code 4.
//SKIPPED  EXEC PGM=SAMPHELO,COND=(4,LE)
//* A program that ends with user abend 100.
//FAIL     EXEC PGM=SAMPABND
//* Runs even after the abend, and deletes the passed data set.
//CLEANUP  EXEC PGM=IEFBR14,COND=EVEN
//WORK     DD DSN=&&WORK,DISP=(OLD,DELETE)
