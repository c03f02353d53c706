/*
 * The machine-dependent part of the JDK's jni.h for 32-bit Windows: what a
 * Java runtime on that platform expects of a native library. Natives and the
 * invocation interface use the stdcall convention there; jint is 32 bits and
 * jlong 64.
 */
#ifndef KV_JNI_MD_H
#define KV_JNI_MD_H

/* The engine names its exports in KvJniIsp.def, each native under the two
 * names a Java runtime looks for; the compiler's own export would add a
 * third, which no runtime looks for. */
#ifdef KV_BUILDING_LIBRARY
#define JNIEXPORT
#else
#define JNIEXPORT __declspec(dllexport)
#endif
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* KV_JNI_MD_H */
